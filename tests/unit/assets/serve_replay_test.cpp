// The loopback asset server against a server that answers with the plain
// reference mapping: for a table of request targets, methods and versions, the
// raw replies must match byte for byte (the Date header aside), also with many
// clients at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <thread>

#include "desktop/src/lib/serve_assets.h"
#include "tests/unit/assets/reference_mapping.h"
#include "tests/unit/assets/replay_targets.h"
#include "tests/unit/http/test_server.h"

namespace {

using shell::http::Request;
using shell::http::Response;
using shell::http::testing::TestServer;

// The reply the loopback server gave before its mapping learnt to decide from
// recorded lengths: every lookup decompressing, a body of its own.
Response reference_reply(const shell::AssetSource& table, std::string_view target) {
  const auto asset = assets_test::reference::resolve_asset(table, target);
  if (!asset) return {.status = 404, .headers = {{"Content-Type", "text/plain; charset=UTF-8"}}, .body = "Not found"};
  const bool immutable = target.starts_with("/_next/static/");
  return {.status = 200,
          .headers = {{"Content-Type", asset->mime_type},
                      {"Cache-Control", immutable ? "public, max-age=31536000, immutable" : "no-cache"}},
          .body = asset->bytes};
}

// Sends one request on a new connection and reads until the server closes it.
std::string raw_exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "<no socket>";
  timeval timeout{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// The Date header's value, which changes from second to second, blanked out.
std::string without_date(std::string reply) {
  const std::size_t start = reply.find("\r\nDate: ");
  if (start == std::string::npos) return reply;
  const std::size_t value = start + 8;
  const std::size_t end = reply.find("\r\n", value);
  if (end != std::string::npos) reply.replace(value, end - value, "-");
  return reply;
}

std::string request_for(std::string_view method, std::string_view target, std::string_view version) {
  return std::string(method) + " " + std::string(target.empty() ? "/" : target) + " " + std::string(version) +
         "\r\nHost: localhost:1430\r\nConnection: close\r\n\r\n";
}

class ServeReplay : public ::testing::Test {
 protected:
  shell::BuiltAssetTable built = assets_test::extended_fixture_table();
  shell::AssetTable table = built.table();
  shell::AssetLookup lookup{table};
  TestServer server{[this](const Request& r) { return nerio::asset_reply(lookup, r.target); }};
  TestServer reference{[this](const Request& r) { return reference_reply(table, r.target); }};
};

TEST_F(ServeReplay, RepliesMatchTheReferenceByteForByte) {
  ASSERT_TRUE(server.started() && reference.started());
  // An empty target cannot be sent on a request line; "?" stands for it.
  auto targets = assets_test::replay_targets(assets_test::extended_fixture_keys());
  for (std::string& t : targets) {
    if (t.empty()) t = "?";
  }
  const std::vector<std::pair<std::string_view, std::string_view>> forms{
      {"GET", "HTTP/1.1"}, {"HEAD", "HTTP/1.1"}, {"GET", "HTTP/1.0"}, {"POST", "HTTP/1.1"}};
  std::size_t compared = 0;
  for (const std::string& target : targets) {
    // The long targets, slow for the reference, once; every other in every form.
    for (const auto& [method, version] : std::span(forms).first(target.size() > 1000 ? 1 : forms.size())) {
      const std::string request = request_for(method, target, version);
      const std::string expected = without_date(raw_exchange(reference.port(), request));
      const std::string actual = without_date(raw_exchange(server.port(), request));
      ASSERT_FALSE(expected.empty()) << target.substr(0, 80);
      EXPECT_EQ(actual, expected) << method << " " << target.substr(0, 80) << " " << version;
      ++compared;
    }
  }
  EXPECT_GT(compared, targets.size() * 3);
}

TEST_F(ServeReplay, TheReplyBodyIsTheCachedBytes) {
  const Response first = nerio::asset_reply(lookup, "/start");
  ASSERT_TRUE(first.body.is_shared());
  const Response second = nerio::asset_reply(lookup, "/start?again");
  EXPECT_EQ(first.body.view().data(), second.body.view().data());
  EXPECT_EQ(first.body.view().data(), lookup.get("/start/index.html")->bytes.data());
}

TEST_F(ServeReplay, ConcurrentClientsGetTheReferenceReplies) {
  const std::vector<std::string> targets{"/",        "/start",     "/big/40000.bin", "/factura/9/index.txt?_rsc=1",
                                         "/nothing", "/bad-same", "/q",             "/_next/static/chunks/4786-c8989445c62ef3ed.js"};
  std::vector<std::string> expected;
  for (const std::string& t : targets) {
    expected.push_back(without_date(raw_exchange(reference.port(), request_for("GET", t, "HTTP/1.1"))));
  }
  std::atomic<int> mismatches{0};
  {
    std::vector<std::jthread> clients;
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back([&, c] {
        for (int n = 0; n < 40; ++n) {
          const std::size_t i = static_cast<std::size_t>(n + c) % targets.size();
          if (without_date(raw_exchange(server.port(), request_for("GET", targets[i], "HTTP/1.1"))) != expected[i]) {
            ++mismatches;
          }
        }
      });
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_LE(lookup.cache().held_bytes(), lookup.cache().capacity());
}

}  // namespace
