/*
 * Implements the blocking test client over real loopback sockets. WireClient keeps one private
 * buffer: fill() appends whatever a single recv returns, and read_line and read_exactly take bytes
 * from its front, so bytes past one reply stay there for the next read. read_reply reads a status
 * line, then headers up to the blank line, then a body framed by chunking, by Content-Length, or
 * by nothing. free_port, has_ipv6_loopback and Squatter all use one bind helper to find, probe or
 * occupy loopback ports.
 */
#include "tests/unit/http/wire_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace shell::http::testing {
namespace {

// Compares bytes without regard to ASCII case. The cast to unsigned char keeps tolower defined for
// bytes above 127, and strings of different lengths are unequal at once.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A socket address for the family's loopback address and the port.
std::pair<sockaddr_storage, socklen_t> loopback(Family family, std::uint16_t port) {
  // The storage is zeroed so that unused address fields are zero. The returned length tells bind
  // and connect how much of the storage is the real address.
  sockaddr_storage storage{};
  if (family == Family::ipv4) {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return {storage, sizeof(sockaddr_in)};
  }
  auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
  a->sin6_family = AF_INET6;
  a->sin6_port = htons(port);
  a->sin6_addr = in6addr_loopback;
  return {storage, sizeof(sockaddr_in6)};
}

// Only two families exist, so every value other than ipv4 opens an AF_INET6 socket.
int open_socket(Family family) { return ::socket(family == Family::ipv4 ? AF_INET : AF_INET6, SOCK_STREAM, 0); }

// Binds (and listens when asked) on the loopback address; -1 on failure.
int bind_loopback(Family family, std::uint16_t port, bool listen) {
  const int fd = open_socket(family);
  if (fd < 0) return -1;
  // IPV6_V6ONLY keeps a [::1] binding from also claiming the IPv4 port, so the v4 and v6 bindings
  // stay separate. The result of setsockopt is not checked.
  if (family == Family::ipv6) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  auto [address, length] = loopback(family, port);
  // The listen backlog is 16. When bind or listen fails, the descriptor is closed before returning
  // -1, which is the same value open_socket's failure gives.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || (listen && ::listen(fd, 16) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads back the port the kernel chose after a bind to port 0. If getsockname fails, the zeroed
// storage is not AF_INET, so it falls to the IPv6 branch and yields 0.
std::uint16_t bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

}  // namespace

// The code is the three characters at offsets 9 to 11: "HTTP/1.1 404 Not Found" gives 404. A line
// shorter than 12 bytes, or one with no digits there, gives 0.
unsigned WireReply::status() const {
  unsigned code = 0;
  if (status_line.size() >= 12) std::from_chars(status_line.data() + 9, status_line.data() + 12, code);
  return code;
}

// Returns the first match in wire order, compared without case. The value comes back with its
// leading spaces already removed by read_reply.
std::optional<std::string> WireReply::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> WireReply::header_names() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.first);
  return names;
}

// Both timeouts start at 20 s, so a stalled server makes recv or send fail instead of blocking.
// The results of setsockopt are not checked.
std::optional<WireClient> WireClient::prepare(Family family) {
  const int fd = open_socket(family);
  if (fd < 0) return std::nullopt;
  timeval timeout{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return WireClient(fd, family);
}

// Connects with the family chosen in prepare. A failure leaves the socket open, and the destructor
// closes it.
bool WireClient::connect_to(std::uint16_t port) {
  auto [address, length] = loopback(family_, port);
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
}

std::optional<WireClient> WireClient::connect(std::uint16_t port, Family family) {
  auto client = prepare(family);
  if (!client || !client->connect_to(port)) return std::nullopt;
  return client;
}

// The source gets -1, so only the new object ever closes the descriptor.
WireClient::WireClient(WireClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), family_(other.family_), buffer_(std::move(other.buffer_)) {}

WireClient::~WireClient() {
  if (fd_ >= 0) ::close(fd_);
}

// send may write fewer bytes than asked, so the loop keeps sending what is left. MSG_NOSIGNAL
// makes a write to a closed peer return an error instead of raising SIGPIPE. A return of 0 or -1,
// a timeout included, gives false, possibly after part of the bytes went out.
bool WireClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Splits the duration into seconds and microseconds: 1500 ms is 1'500'000 us, giving tv_sec 1 and
// tv_usec 500000. A zero timeout means the socket never times out.
void WireClient::set_timeout(std::chrono::milliseconds timeout) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval t{.tv_sec = static_cast<time_t>(us / 1'000'000), .tv_usec = static_cast<suseconds_t>(us % 1'000'000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

// Appends at most 16 KiB from one recv. A closed connection, an error or a timeout returns false
// and leaves the buffer unchanged.
bool WireClient::fill() {
  char chunk[16384];
  const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Only CRLF ends a line, and a lone LF does not. The CRLF is removed from the buffer but not
// returned. If the connection ends first, the partial line stays buffered and nothing is returned.
std::optional<std::string> WireClient::read_line() {
  while (true) {
    if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
      auto line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return line;
    }
    if (!fill()) return std::nullopt;
  }
}

// Receives until at least n bytes are buffered and keeps any surplus for the next read. n = 0
// returns an empty string without receiving.
std::optional<std::string> WireClient::read_exactly(std::size_t n) {
  while (buffer_.size() < n) {
    if (!fill()) return std::nullopt;
  }
  auto bytes = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return bytes;
}

std::optional<WireReply> WireClient::read_reply(bool head) {
  WireReply reply;
  auto status = read_line();
  if (!status) return std::nullopt;
  reply.status_line = *status;
  while (true) {
    auto line = read_line();
    if (!line) return std::nullopt;
    if (line->empty()) break;
    const auto colon = line->find(':');
    // A header line with no colon fails the whole reply.
    if (colon == std::string::npos) return std::nullopt;
    auto value = line->substr(colon + 1);
    // Only spaces after the colon are stripped, not tabs or trailing spaces. A value of spaces
    // alone gives npos, and erase then clears it.
    value.erase(0, value.find_first_not_of(' '));
    reply.headers.emplace_back(line->substr(0, colon), value);
  }
  const auto te = reply.header("Transfer-Encoding");
  // Only the exact value "chunked", in any case, counts. A list such as "gzip, chunked" is not
  // treated as chunked.
  reply.chunked = te && iequals(*te, "chunked");
  // HEAD replies and 1xx interim replies end at the header block. After a 100 Continue, the final
  // reply needs another read_reply call.
  if (head || reply.status() / 100 == 1) return reply;
  if (reply.chunked) {
    // Strictly: hexadecimal sizes alone, every chunk's data followed by CRLF,
    // one last chunk and no trailer.
    while (true) {
      auto size_line = read_line();
      if (!size_line || size_line->empty()) return std::nullopt;
      std::size_t size = 0;
      const auto* end = size_line->data() + size_line->size();
      // The size line must be hexadecimal digits to its end, so an extension such as "5;x=y"
      // fails. For example, "1a" gives 26, and 28 bytes are then read, counting the CRLF.
      if (std::from_chars(size_line->data(), end, size, 16).ptr != end) return std::nullopt;
      // size + 2 covers the data and its CRLF. For the last chunk, "0", this reads just the CRLF
      // that ends the message, because no trailer is accepted.
      auto data = read_exactly(size + 2);
      if (!data || !data->ends_with("\r\n")) return std::nullopt;
      if (size == 0) break;
      reply.body += data->substr(0, size);
    }
  } else if (const auto length = reply.header("Content-Length")) {
    std::size_t size = 0;
    // The parse result is not checked. A non-numeric value leaves size at 0, which gives an empty
    // body.
    std::from_chars(length->data(), length->data() + length->size(), size);
    auto data = read_exactly(size);
    if (!data) return std::nullopt;
    reply.body = *data;
  }
  return reply;
}

// Any byte already buffered counts as unread data, so the answer is false at once. Otherwise it
// blocks up to the receive timeout for one byte. A return of 0 or ECONNRESET means closed. A
// received byte means still open, and that byte is consumed and not kept. EINTR retries, and any
// other error gives false.
bool WireClient::closed_by_server() {
  if (!buffer_.empty()) return false;
  char byte;
  while (true) {
    const auto n = ::recv(fd_, &byte, 1, 0);
    if (n == 0) return true;
    if (n > 0) return false;
    if (errno == ECONNRESET) return true;
    if (errno != EINTR) return false;  // timed out: still open
  }
}

// SO_LINGER with a zero timeout makes close send a reset instead of an orderly close. fd_ becomes
// -1, so the destructor does not close it again.
void WireClient::reset() {
  linger l{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd_);
  fd_ = -1;
}

// request("GET", "/a") gives "GET /a HTTP/1.1\r\nHost: localhost\r\n\r\n". Each line in
// extra_headers must end in its own CRLF, because only the CRLF that ends the block is appended.
std::string request(std::string_view method, std::string_view target, std::string_view version,
                    std::string_view extra_headers) {
  std::string text;
  text.append(method).append(" ").append(target).append(" ").append(version).append("\r\n");
  text.append("Host: localhost\r\n").append(extra_headers).append("\r\n");
  return text;
}

// Lets the kernel pick an IPv4 port, then tries the same port on [::1] when IPv6 is available. -2
// marks that no IPv6 try was made. A new attempt is made only when a bind fails, up to 100
// attempts, and 0 means none succeeded. Both sockets are closed before returning, so the port is
// only known free at the moment of the call.
std::uint16_t free_port() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int v4 = bind_loopback(Family::ipv4, 0, false);
    if (v4 < 0) continue;
    const auto port = bound_port(v4);
    const int v6 = has_ipv6_loopback() ? bind_loopback(Family::ipv6, port, false) : -2;
    ::close(v4);
    if (v6 == -1) continue;
    if (v6 >= 0) ::close(v6);
    return port;
  }
  return 0;
}

// Probes by binding port 0 on [::1] and closing the socket at once.
bool has_ipv6_loopback() {
  const int fd = bind_loopback(Family::ipv6, 0, false);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// With port 0, the kernel-chosen port is read back. On failure, port_ stays 0 and listening() is
// false. Nothing accepts on this socket, so connections only queue in its backlog.
Squatter::Squatter(Family family, std::uint16_t port) : fd_(bind_loopback(family, port, true)) {
  if (fd_ >= 0) port_ = bound_port(fd_);
}

Squatter::~Squatter() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace shell::http::testing
