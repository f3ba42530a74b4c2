#pragma once
// A small HTTP/1.1 server on the loopback interface: it listens on
// 127.0.0.1:<port> and [::1]:<port>, reads requests on a pool of connection
// threads and has one handler answer them one at a time, in order of
// arrival. The connection thread that brings a request while nobody is
// answering calls the handler itself (see RequestTurn), so a request crosses
// no thread on its way. Replies are written without blocking, so a slow
// client never holds up the handler.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "shell/http/loopback_hold.h"
#include "shell/http/message.h"

namespace shell::http {

// What a connection did, reported to ServerOptions::observer (for tests,
// which judge the server by what it did rather than by the clock).
enum class ServerEvent {
  request,        // a request head is read; its reply is asked for
  kept_alive,     // a reply is written; the connection waits for its next request
  draining,       // a reply is asked for; the connection reads the rest of the body
  write_blocked,  // a reply waits for the client to read
  stalled,        // closed: its reply made no progress within the write stall timeout
  body_overdue,   // closed: its body did not end by the body deadline
  gave_way,       // closed at the cap to make room for a new connection
  accept_failed,  // accepting failed for want of descriptors or memory; retried
};

// The defaults are this server's settings for serving a web view on the
// same machine, chosen here in one place:
// - Any local program can connect, so idle or stuck connections must never
//   lock out a new client. The cap only bounds descriptors and memory (well
//   inside a desktop session's usual limit of 1,024 descriptors, beside the
//   web view's own); at the cap a connection that is idle, only drains a body
//   or waits for its client to read gives way to the new one (see
//   ConnectionSlots), so only connections busy with a request count.
// - A real client sends its request head in one piece, so a connection that
//   has not sent a whole head within the head timeout has stalled or is
//   hostile, and is closed without a reply. Between requests a kept-alive
//   connection may idle longer, for the web view to reuse it.
// - Bodies are never used: a request is answered as soon as its head is
//   read, and its body is read and dropped as it streams in, whatever its
//   length, until one deadline from the end of the head (never renewed by
//   what arrives). A body not done by then costs its connection. The web
//   view sends no bodies to this server; a few seconds are plenty for any
//   client on the same machine.
// - A reply that makes no progress for the write stall timeout (its client
//   reads nothing) costs its connection: a client that never reads holds a
//   connection for no longer than that.
struct ServerOptions {
  std::uint16_t port = 0;  // 0: the system picks a free port (see Server::port)
  int backlog = 128;
  std::size_t connection_threads = 2;
  std::size_t max_connections = 512;
  std::size_t header_limit = 16 * 1024;  // request line and header fields
  std::chrono::milliseconds head_timeout{5'000};
  std::chrono::milliseconds keep_alive_timeout{30'000};
  std::chrono::milliseconds body_deadline{5'000};
  std::chrono::milliseconds write_stall_timeout{5'000};
  std::string server_name = "shell-http";
  // Called on the connection threads, so it must be thread-safe; may be empty.
  std::function<void(ServerEvent)> observer = nullptr;
};

// The state of [::1]:<port> after start.
enum class Ipv6Listen {
  listening,    // this server listens there too
  unavailable,  // the machine has no IPv6 loopback
  refused,      // the address exists but could not be bound: someone else holds it
};

class Server {
 public:
  // Binds and starts accepting. Fails, holding nothing, when 127.0.0.1:<port>
  // cannot be bound. When [::1]:<port> is taken the server still serves on
  // 127.0.0.1 but the hold stays false. The hold, when given, must outlive
  // the server.
  static std::expected<std::unique_ptr<Server>, std::error_code> start(ServerOptions options,
                                                                       LoopbackHold* hold = nullptr);

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Stops and joins every thread of the server; run() must have returned.
  ~Server();

  std::uint16_t port() const noexcept;
  Ipv6Listen ipv6() const noexcept;

  // Answers requests with the handler, one at a time in order of arrival, on
  // the connection threads (and on the calling thread, for requests that
  // came before the call); returns after stop() or when accepting
  // connections has failed, once the handler is no longer running.
  // A handler that throws is answered with 500.
  void run(const Handler& handler);

  // Ends run() and stops listening. Thread-safe; may be called more than once.
  void stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell::http
