#pragma once
// A small HTTP/1.1 server on the loopback interface: it listens on
// 127.0.0.1:<port> and [::1]:<port>, reads requests on a pool of connection
// threads and queues them, in order of arrival, for one handler that answers
// them one at a time on the caller's thread. Replies are written back by the
// connection threads, so a slow client never holds up the handler.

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

struct ServerOptions {
  std::uint16_t port = 0;  // 0: the system picks a free port (see Server::port)
  int backlog = 128;
  std::size_t connection_threads = 2;
  // Connections beyond this wait in the listen backlog until one closes
  // (the two listeners accept concurrently, so one more may slip in).
  std::size_t max_connections = 256;
  std::size_t header_limit = 16 * 1024;  // request line and header fields
  std::uint64_t body_limit = 1024 * 1024;  // bodies are read and discarded
  // Time allowed to receive a whole request, and to wait idle for the next one.
  std::chrono::milliseconds read_timeout{30'000};
  // Time allowed to write a whole reply.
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

  // Answers queued requests with the handler, one at a time, on the calling
  // thread; returns after stop() or when accepting connections has failed.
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
