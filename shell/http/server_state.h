#pragma once
// What the server's listeners and connections share. Owned by the server,
// which outlives every listener and connection.

#include "shell/http/connection_slots.h"
#include "shell/http/loopback_hold.h"
#include "shell/http/request_turn.h"
#include "shell/http/server.h"

namespace shell::http {

struct ServerState {
  ServerState(ServerOptions o, LoopbackHold* h)
      : options(std::move(o)), slots(options.max_connections), hold(h) {}

  // No more requests will be answered: run() returns, the port is let go.
  void end_of_requests() noexcept {
    if (hold) hold->set(false);
    turn.close();
  }

  const ServerOptions options;
  RequestTurn turn;
  ConnectionSlots slots;
  LoopbackHold* const hold;
};

}  // namespace shell::http
