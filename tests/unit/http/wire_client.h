#pragma once
// A blocking HTTP client on a real socket, reading replies byte for byte as
// the server wrote them. Every receive has a generous timeout so that a
// server fault fails the test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::http::testing {

struct WireReply {
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in wire order
  std::string body;                                          // chunked bodies decoded
  bool chunked = false;

  unsigned status() const;
  std::optional<std::string> header(std::string_view name) const;  // first, any case
  std::vector<std::string> header_names() const;
};

enum class Family { ipv4, ipv6 };

class WireClient {
 public:
  // Nothing when the connection cannot be made.
  static std::optional<WireClient> connect(std::uint16_t port, Family family = Family::ipv4);

  // A socket not yet connected (connecting then needs no new descriptor).
  static std::optional<WireClient> prepare(Family family = Family::ipv4);
  bool connect_to(std::uint16_t port);

  WireClient(WireClient&& other) noexcept;
  WireClient& operator=(WireClient&&) = delete;
  ~WireClient();

  bool send(std::string_view bytes);

  // How long a send or a receive may wait (20 seconds at first).
  void set_timeout(std::chrono::milliseconds timeout);

  // One reply; HEAD replies carry no body whatever their headers say.
  std::optional<WireReply> read_reply(bool head = false);

  // Exactly n bytes, or nothing.
  std::optional<std::string> read_exactly(std::size_t n);

  // True when the server has closed (or reset) the connection with nothing
  // more to read; waits for it.
  bool closed_by_server();

  // Closes with a reset instead of an orderly close.
  void reset();

 private:
  WireClient(int fd, Family family) : fd_(fd), family_(family) {}
  std::optional<std::string> read_line();
  bool fill();

  int fd_ = -1;
  Family family_ = Family::ipv4;
  std::string buffer_;
};

// A request line and headers, ending the header block.
std::string request(std::string_view method, std::string_view target, std::string_view version = "HTTP/1.1",
                    std::string_view extra_headers = "");

// A port that is free on both 127.0.0.1 and [::1] at the time of the call.
std::uint16_t free_port();

// Whether [::1] can be bound on this machine.
bool has_ipv6_loopback();

// A socket listening on the loopback address of the family; closed on destruction.
class Squatter {
 public:
  Squatter(Family family, std::uint16_t port);  // port 0: any
  Squatter(const Squatter&) = delete;
  Squatter& operator=(const Squatter&) = delete;
  ~Squatter();
  bool listening() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace shell::http::testing
