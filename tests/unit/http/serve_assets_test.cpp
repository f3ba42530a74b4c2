// The asset server end to end: a fixture export's asset table served over
// real sockets, as the main window's web view would fetch it.

#include "desktop/src/lib/serve_assets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http_fixture_table.h"
#include "tests/unit/http/test_server.h"
#include "tests/unit/http/wire_client.h"

namespace shell::http::testing {
namespace {

using Names = std::vector<std::string>;
// The Cache-Control value sent for assets under the static prefix; other found assets get
// no-cache, and a 404 gets none.
constexpr std::string_view immutable = "public, max-age=31536000, immutable";

// Everything but the Date, which changes from reply to reply.
std::string without_date(const WireReply& reply) {
  std::string text = reply.status_line + "\n";
  // Header order is kept, so two replies compare equal only when they list the same headers in the
  // same order.
  for (const auto& [name, value] : reply.headers) {
    if (name != "Date") text += name + ": " + value + "\n";
  }
  return text + reply.body;
}

// Sends the bytes as given on a new connection and reads one reply, or returns nullopt if
// connecting or sending fails. head tells the reader that the request was HEAD, whose reply has
// headers but no body.
std::optional<WireReply> fetch(std::uint16_t port, const std::string& bytes, bool head = false,
                               Family family = Family::ipv4) {
  auto c = WireClient::connect(port, family);
  if (!c || !c->send(bytes)) return std::nullopt;
  return c->read_reply(head);
}

// Polls until the condition holds; false after ten seconds.
template <class F>
bool eventually(F&& condition) {
  // 2000 polls 5 ms apart give the ten seconds.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class AssetServer : public ::testing::Test {
 protected:
  WireReply get(const std::string& target, const std::string& method = "GET",
                const std::string& version = "HTTP/1.1", const std::string& extra = "") {
    // HEAD is detected from the method so that its reply is read without a body.
    auto reply = fetch(server_.port(), request(method, target, version, extra), method == "HEAD");
    EXPECT_TRUE(reply) << method << " " << target;
    // A failed fetch is already recorded by the EXPECT above. Returning an empty reply lets the
    // calling test go on and fail on its own checks.
    return reply.value_or(WireReply{});
  }

  // Members are initialized in declaration order: the table comes before the lookup that reads it,
  // and the lookup before the server whose handler uses it.
  shell::AssetTable table_ = http_test::fixture_table();
  shell::AssetLookup lookup_{table_};
  TestServer server_{[this](const Request& r) { return nerio::asset_reply(lookup_, r.target); }};
};

TEST_F(AssetServer, CacheControlFollowsTheRawTarget) {
  struct Case {
    std::string target;
    unsigned status;
    std::optional<std::string_view> cache_control;
  };
  // Only a target whose raw bytes begin with the 14-byte /_next/static/ is immutable. Different
  // case, percent-encoding or a missing slash all fall back to no-cache, while a query after the
  // prefix is allowed.
  const std::vector<Case> cases{
      {"/_next/static/chunks/app.js", 200, immutable},
      {"/_next/static/chunks/app.js?v=2", 200, immutable},
      {"/_next/static/", 200, immutable},  // exactly the 14 bytes
      {"/_next/static", 200, "no-cache"},  // 13 bytes
      {"/_NEXT/static/chunks/app.js", 200, "no-cache"},
      {"/_next%2Fstatic/chunks/app.js", 200, "no-cache"},
      {"%2F_next/static/chunks/app.js", 200, "no-cache"},
      {"/_next/static%2Fchunks/app.js", 200, "no-cache"},
      {"/start", 200, "no-cache"},
      {"/start/index.txt?_rsc=abc", 200, "no-cache"},
      {"/_next/static/chunks/none.js", 404, std::nullopt},
      {"/nothing.js", 404, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reply = get(c.target);
    EXPECT_EQ(reply.status(), c.status) << c.target;
    EXPECT_EQ(reply.header("Cache-Control"), c.cache_control) << c.target;
  }
  EXPECT_EQ(get("/_next/static/chunks/app.js").body, lookup_.get("/_next/static/chunks/app.js")->bytes);
  // The uppercase target reaches a different table entry, so the lookup does not fold case either.
  EXPECT_EQ(get("/_NEXT/static/chunks/app.js").body, "self.upper = true;\n");
}

TEST_F(AssetServer, PageReply) {
  const auto reply = get("/start");
  EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
  // Headers come in this fixed order, and a page reply puts Cache-Control just before
  // Content-Length.
  EXPECT_EQ(reply.header_names(), (Names{"Server", "Date", "Content-Type", "Cache-Control", "Content-Length"}));
  EXPECT_TRUE(reply.header("Content-Type")->starts_with("text/html")) << *reply.header("Content-Type");
  EXPECT_EQ(reply.header("Cache-Control"), "no-cache");
  // /start is served from the table's /start/index.html entry.
  EXPECT_EQ(reply.body, lookup_.get("/start/index.html")->bytes);
  EXPECT_NE(reply.body.find("Start page."), std::string::npos);
}

TEST_F(AssetServer, NotFoundReply) {
  const auto reply = get("/no/such/page");
  EXPECT_EQ(reply.status_line, "HTTP/1.1 404 Not Found");
  // A 404 has no Cache-Control; Content-Length 9 is the length of the body Not found.
  EXPECT_EQ(reply.header_names(), (Names{"Server", "Date", "Content-Type", "Content-Length"}));
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(reply.header("Content-Length"), "9");
  EXPECT_EQ(reply.body, "Not found");
}

TEST_F(AssetServer, EveryMethodGetsTheReplyOfGet) {
  for (const std::string target : {"/start", "/_next/static/chunks/app.js", "/big/32768.bin", "/nothing"}) {
    const auto expected = without_date(get(target));
    // Any method other than HEAD, known or not, sent with a 3-byte body gets exactly the reply
    // that GET got.
    for (const std::string method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "BREW"}) {
      auto reply = fetch(server_.port(), request(method, target, "HTTP/1.1", "Content-Length: 3\r\n") + "abc");
      ASSERT_TRUE(reply) << method << " " << target;
      EXPECT_EQ(without_date(*reply), expected) << method << " " << target;
    }
    // Large bodies too, by length and chunked: read, dropped, answered as GET.
    const std::string big(2 << 20, 'p');
    // The chunked upload sends two chunks of hex size 100000, which is 1048576 bytes each, then
    // the zero-size last chunk: the same two MiB.
    for (const auto& upload :
         {request("POST", target, "HTTP/1.1", "Content-Length: " + std::to_string(big.size()) + "\r\n") + big,
          request("PUT", target, "HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "100000\r\n" +
              big.substr(0, 1 << 20) + "\r\n100000\r\n" + big.substr(0, 1 << 20) + "\r\n0\r\n\r\n"}) {
      auto reply = fetch(server_.port(), upload);
      ASSERT_TRUE(reply) << target;
      EXPECT_EQ(without_date(*reply), expected) << "upload to " << target;
    }
    auto head = get(target, "HEAD");
    EXPECT_TRUE(head.body.empty());
    auto full = get(target);
    // Clearing the GET body lets the HEAD reply be compared on status line and headers, which must
    // match those of GET.
    full.body.clear();
    EXPECT_EQ(without_date(head), without_date(full)) << "HEAD " << target;
  }
}

TEST_F(AssetServer, ChunkingThreshold) {
  struct Case {
    std::string target;
    std::string version;
    bool chunked;
  };
  // 32767 bytes stays under the threshold and 32768 reaches it, but only HTTP/1.1 replies are
  // chunked; the status line repeats the request's version.
  const std::vector<Case> cases{
      {"/big/32767.bin", "HTTP/1.1", false},
      {"/big/32768.bin", "HTTP/1.1", true},
      {"/big/32767.bin", "HTTP/1.0", false},
      {"/big/32768.bin", "HTTP/1.0", false},
  };
  for (const auto& c : cases) {
    const auto reply = get(c.target, "GET", c.version);
    SCOPED_TRACE(c.target + " " + c.version);
    EXPECT_EQ(reply.status_line, c.version + " 200 OK");
    EXPECT_EQ(reply.chunked, c.chunked);
    // The framing header, Content-Length or Transfer-Encoding, comes last in every reply checked
    // here.
    const auto last = reply.header_names().back();
    EXPECT_EQ(last, c.chunked ? "Transfer-Encoding" : "Content-Length");
    EXPECT_EQ(reply.body.size(), c.target.ends_with("32767.bin") ? 32767u : 32768u);
    EXPECT_EQ(reply.body, lookup_.get(c.target)->bytes);
  }
}

TEST(ServeAssets, TakenPortEndsTheServerSilently) {
  Squatter other(Family::ipv4, 0);
  ASSERT_TRUE(other.listening());
  const auto table = http_test::fixture_table();
  const shell::AssetLookup lookup(table);
  LoopbackHold hold;
  // The IPv4 side of the port is taken, so serve_assets fails to start and comes back without
  // serving or setting the hold.
  nerio::serve_assets(lookup, other.port(), &hold);  // returns at once
  EXPECT_FALSE(hold.holds());
}

TEST(ServeAssets, ServesBothLoopbacksWhileItHoldsThePort) {
  const auto table = http_test::fixture_table();
  const shell::AssetLookup lookup(table);
  const auto port = free_port();
  ASSERT_NE(port, 0);
  LoopbackHold hold;
  {
    // The jthread passes its stop token to serve_assets. At the end of this block its destructor
    // requests stop and joins, so the hold is checked only after serving has ended.
    std::jthread thread([&](std::stop_token stop) { nerio::serve_assets(lookup, port, &hold, stop); });
    // Serving starts on another thread, so waiting for the hold keeps the fetches below from
    // racing the bind.
    ASSERT_TRUE(eventually([&] { return hold.holds(); }));
    const auto v4 = fetch(port, request("GET", "/start"));
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->status(), 200u);
    if (has_ipv6_loopback()) {
      const auto v6 = fetch(port, request("GET", "/start"), false, Family::ipv6);
      ASSERT_TRUE(v6);
      EXPECT_EQ(without_date(*v6), without_date(*v4));
    }
  }
  EXPECT_FALSE(hold.holds());
}

TEST(ServeAssets, TakenIpv6LoopbackMeansNotHeld) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  const auto table = http_test::fixture_table();
  const shell::AssetLookup lookup(table);
  Squatter other(Family::ipv6, 0);
  ASSERT_TRUE(other.listening());
  // The temporary squatter binds IPv4 on the same port only to check that it is free. It releases
  // the port at the end of the statement so that serve_assets can take it.
  if (!Squatter(Family::ipv4, other.port()).listening()) GTEST_SKIP() << "the IPv4 side is busy too";
  LoopbackHold hold;
  // The thread is asked to stop and is joined when the test returns, after the checks below.
  std::jthread thread([&](std::stop_token stop) { nerio::serve_assets(lookup, other.port(), &hold, stop); });
  // Pages still load over IPv4, but the port does not count as ours.
  ASSERT_TRUE(eventually([&] { return fetch(other.port(), request("GET", "/start")).has_value(); }));
  EXPECT_FALSE(hold.holds());
}

}  // namespace
}  // namespace shell::http::testing
