// The load of one page as a browser makes it: the page on one connection,
// then all its script chunks over a few kept-alive connections, each asking
// for the next chunk as soon as its previous reply is complete. Prints the
// time of the whole load (median, 90th percentile, best) over many runs, each
// on new connections.
//
//   http_page_load PORT PAGE_TARGET CHUNK_LIST [CONNECTIONS [RUNS]]   (6, 50)
//
// CHUNK_LIST is a file with one request target a line.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string get_request(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: localhost:1430\r\nAccept: */*\r\n\r\n";
}

// How many bytes of buffer make one complete reply, once they are there:
// nothing yet, or the length. Content-Length and chunked replies.
std::optional<std::size_t> complete_reply(std::string_view buffer, bool& failed) {
  const auto head_end = buffer.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::nullopt;
  const auto head = buffer.substr(0, head_end + 2);
  std::size_t at = head_end + 4;
  if (!head.starts_with("HTTP/1.1 200") && !head.starts_with("HTTP/1.1 404")) failed = true;
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (const auto cl = lower.find("\r\ncontent-length:"); cl != std::string::npos) {
    std::size_t length = 0;
    auto p = cl + 17;
    while (p < lower.size() && lower[p] == ' ') ++p;
    std::from_chars(lower.data() + p, lower.data() + lower.size(), length);
    if (buffer.size() < at + length) return std::nullopt;
    return at + length;
  }
  while (true) {  // chunked
    const auto line_end = buffer.find("\r\n", at);
    if (line_end == std::string_view::npos) return std::nullopt;
    std::size_t size = 0;
    std::from_chars(buffer.data() + at, buffer.data() + line_end, size, 16);
    at = line_end + 2 + size + 2;
    if (buffer.size() < at) return std::nullopt;
    if (size == 0) return at;
  }
}

struct Connection {
  int fd = -1;
  std::string buffer;
  bool waiting = false;
};

// One page load; its time in milliseconds, or nothing when it failed.
std::optional<double> load_once(std::uint16_t port, const std::string& page, const std::vector<std::string>& chunks,
                                std::size_t connections) {
  const auto start = Clock::now();
  std::vector<Connection> open(connections);
  bool failed = false;
  for (auto& c : open) {
    c.fd = connect_to(port);
    if (c.fd < 0) failed = true;
  }
  std::size_t next = 0;
  std::size_t done = 0;
  const auto close_all = [&] {
    for (auto& c : open) {
      if (c.fd >= 0) ::close(c.fd);
    }
  };
  if (failed) return close_all(), std::nullopt;
  // The page first: its chunks are known only once it has come.
  if (!send_all(open[0].fd, get_request(page))) return close_all(), std::nullopt;
  open[0].waiting = true;
  bool page_done = false;
  std::vector<pollfd> fds(connections);
  char chunk[65536];
  while (done < chunks.size() || !page_done) {
    for (std::size_t i = 0; i < connections; ++i) fds[i] = {open[i].fd, POLLIN, 0};
    if (::poll(fds.data(), fds.size(), 10'000) <= 0) return close_all(), std::nullopt;
    for (std::size_t i = 0; i < connections; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto& c = open[i];
      const auto n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n <= 0) return close_all(), std::nullopt;
      c.buffer.append(chunk, static_cast<std::size_t>(n));
      while (c.waiting) {
        const auto length = complete_reply(c.buffer, failed);
        if (!length) break;
        c.buffer.erase(0, *length);
        c.waiting = false;
        if (!page_done) {
          page_done = true;
        } else {
          ++done;
        }
      }
    }
    if (!page_done) continue;
    for (auto& c : open) {
      if (!c.waiting && next < chunks.size()) {
        if (!send_all(c.fd, get_request(chunks[next++]))) return close_all(), std::nullopt;
        c.waiting = true;
      }
    }
  }
  close_all();
  if (failed) return std::nullopt;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: %s PORT PAGE_TARGET CHUNK_LIST [CONNECTIONS [RUNS]]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const std::string page = argv[2];
  std::vector<std::string> chunks;
  std::ifstream list(argv[3]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) chunks.push_back(line);
  }
  const std::size_t connections = argc > 4 ? static_cast<std::size_t>(std::atoi(argv[4])) : 6;
  const int runs = argc > 5 ? std::atoi(argv[5]) : 50;
  if (port == 0 || chunks.empty() || connections == 0 || runs <= 0) {
    std::fprintf(stderr, "%s: need a port, a page, a non-empty chunk list, connections and runs\n", argv[0]);
    return 2;
  }
  load_once(port, page, chunks, connections);  // warm up
  std::vector<double> times;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {
    if (const auto t = load_once(port, page, chunks, connections)) {
      times.push_back(*t);
    } else {
      ++failures;
    }
  }
  if (times.empty()) {
    std::fprintf(stderr, "%s: every load failed\n", argv[0]);
    return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("%.3f %.3f %.3f %d\n", times[times.size() / 2], times[times.size() * 9 / 10], times.front(), failures);
  return 0;
}
