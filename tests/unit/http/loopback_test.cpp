// Which loopback addresses the server holds, and what the hold reports.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <thread>

#include "shell/http/broken_pipe.h"
#include "tests/unit/http/test_server.h"
#include "tests/unit/http/wire_client.h"

namespace shell::http::testing {
namespace {

// The parts of a reply that do not depend on when it was sent.
std::string stable_text(const WireReply& reply) {
  std::string text = reply.status_line + "\n";
  for (const auto& [name, value] : reply.headers) text += name + ": " + (name == "Date" ? "-" : value) + "\n";
  return text + reply.body;
}

std::optional<WireReply> fetch(std::uint16_t port, Family family, const std::string& target) {
  auto c = WireClient::connect(port, family);
  if (!c || !c->send(request("GET", target))) return std::nullopt;
  return c->read_reply();
}

TEST(HttpLoopback, HoldsBothAddressesAndAnswersAlike) {
  const auto port = free_port();
  ASSERT_NE(port, 0);
  LoopbackHold hold;
  {
    TestServer server(sample_reply, {.port = port}, &hold);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(server.port(), port);
    EXPECT_TRUE(hold.holds());
    if (!has_ipv6_loopback()) {
      EXPECT_EQ(server.server().ipv6(), Ipv6Listen::unavailable);
      GTEST_SKIP() << "no IPv6 loopback here: IPv4 alone counts as holding";
    }
    EXPECT_EQ(server.server().ipv6(), Ipv6Listen::listening);
    for (const std::string target : {"/page?x=1", "/missing", "/size/40000"}) {
      const auto v4 = fetch(port, Family::ipv4, target);
      const auto v6 = fetch(port, Family::ipv6, target);
      ASSERT_TRUE(v4 && v6);
      EXPECT_EQ(stable_text(*v4), stable_text(*v6));
    }
  }
  EXPECT_FALSE(hold.holds());
}

TEST(HttpLoopback, TakenIpv4PortMeansNoServer) {
  Squatter other(Family::ipv4, 0);
  ASSERT_TRUE(other.listening());
  LoopbackHold hold;
  hold.set(true);  // stale state must not survive a failed start
  const auto server = Server::start({.port = other.port()}, &hold);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), std::errc::address_in_use);
  EXPECT_FALSE(hold.holds());
}

TEST(HttpLoopback, TakenIpv6PortServesIpv4WithoutHolding) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  // Someone else has [::1]:port; 127.0.0.1:port is free.
  for (int attempt = 0; attempt < 20; ++attempt) {
    Squatter other(Family::ipv6, 0);
    ASSERT_TRUE(other.listening());
    LoopbackHold hold;
    TestServer server(sample_reply, {.port = other.port()}, &hold);
    if (!server.started()) continue;  // the IPv4 side happened to be busy: try another port
    EXPECT_EQ(server.server().ipv6(), Ipv6Listen::refused);
    EXPECT_FALSE(hold.holds());
    const auto reply = fetch(other.port(), Family::ipv4, "/page");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "GET /page");
    return;
  }
  FAIL() << "no port with a free IPv4 side";
}

TEST(HttpLoopback, HoldClearedWhenStopped) {
  LoopbackHold hold;
  auto server = Server::start({}, &hold);
  ASSERT_TRUE(server);
  EXPECT_TRUE(hold.holds());
  std::thread runner([&] { (*server)->run(sample_reply); });
  (*server)->stop();
  EXPECT_FALSE(hold.holds());
  runner.join();
}

TEST(HttpLoopback, PortInTimeWaitCanBeBoundAgain) {
  // The server closes first, leaving its side of the connection in
  // TIME_WAIT; address reuse lets a new server bind the port at once.
  const auto port = free_port();
  ASSERT_NE(port, 0);
  for (int round = 0; round < 2; ++round) {
    TestServer server(sample_reply, {.port = port});
    ASSERT_TRUE(server.started()) << "round " << round;
    auto c = WireClient::connect(port);
    ASSERT_TRUE(c->send(request("GET", "/bye", "HTTP/1.1", "Connection: close\r\n")));
    ASSERT_TRUE(c->read_reply());
    ASSERT_TRUE(c->closed_by_server());
  }
}

// The descriptors of this process that are TCP sockets on the port: whether
// each is listening and whether it is closed on exec.
struct PortSocket {
  bool listening;
  bool close_on_exec;
};

std::vector<PortSocket> sockets_on_port(std::uint16_t port) {
  std::vector<PortSocket> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    const auto name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    std::uint16_t local = 0;
    if (address.ss_family == AF_INET) local = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) local = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    if (local != port) continue;
    int listening = 0;
    socklen_t size = sizeof listening;
    ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
    found.push_back({listening != 0, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0});
  }
  return found;
}

TEST(HttpLoopback, SocketsAreClosedOnExec) {
  TestServer server(sample_reply);
  ASSERT_TRUE(server.started());
  auto c = WireClient::connect(server.port());
  ASSERT_TRUE(c->send(request("GET", "/x")));
  ASSERT_TRUE(c->read_reply());  // the server side of the connection is open now
  const auto sockets = sockets_on_port(server.port());
  const auto listening = std::ranges::count_if(sockets, [](const PortSocket& s) { return s.listening; });
  EXPECT_EQ(listening, server.server().ipv6() == Ipv6Listen::listening ? 2 : 1);
  EXPECT_EQ(sockets.size(), static_cast<std::size_t>(listening) + 1);  // plus the accepted one
  for (const auto& s : sockets) EXPECT_TRUE(s.close_on_exec) << (s.listening ? "listening" : "accepted");
}

TEST(HttpLoopback, IgnoreBrokenPipe) {
  ignore_broken_pipe();
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace shell::http::testing
