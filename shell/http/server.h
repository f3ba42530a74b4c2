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
#include <memory>
#include <string>
#include <system_error>

#include "shell/http/loopback_hold.h"
#include "shell/http/message.h"

namespace shell::http {

// The defaults are this server's settings for serving a web view on the
// same machine, chosen here in one place:
// - Any local program can connect, so idle or slow connections must never
//   lock out a new client. The cap only bounds descriptors and memory (well
//   inside a desktop session's usual limit of 1,024 descriptors, beside the
//   web view's own); at the cap an idle connection gives way to the new one
//   (see ConnectionSlots), so only connections busy with a request count.
// - A real client sends its request head in one piece, so a connection that
//   has not sent a whole head within the head timeout has stalled or is
//   hostile, and is closed without a reply. Between requests a kept-alive
//   connection may idle longer, for the web view to reuse it.
// - Bodies are never used: they are read and dropped as they stream in,
//   whatever their length, pausing no longer than the body timeout.
// - A reply must be taken within the write timeout; a client that never
//   reads holds its connection no longer than that.
struct ServerOptions {
  std::uint16_t port = 0;  // 0: the system picks a free port (see Server::port)
  int backlog = 128;
  std::size_t connection_threads = 2;
  std::size_t max_connections = 512;
  std::size_t header_limit = 16 * 1024;  // request line and header fields
  std::chrono::milliseconds head_timeout{5'000};
  std::chrono::milliseconds keep_alive_timeout{30'000};
  std::chrono::milliseconds body_timeout{10'000};
  std::chrono::milliseconds write_timeout{30'000};
  std::string server_name = "shell-http";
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
