// The HTTP layer as a client sees it, over real loopback sockets.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/http/test_server.h"
#include "tests/unit/http/wire_client.h"

namespace shell::http::testing {
namespace {

// "Sun, 06 Nov 1994 08:49:37 GMT": names where names go, digits elsewhere.
bool is_http_date(std::string_view text) {
  // Template of an HTTP date: 'd' must be a digit, 'w' and 'm' accept any byte here and are
  // checked against the name lists afterwards, and every other character must match exactly.
  constexpr std::string_view shape = "www, dd mmm dddd dd:dd:dd GMT";
  constexpr std::string_view days = "Mon Tue Wed Thu Fri Sat Sun";
  constexpr std::string_view months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9')
                                    : (shape[i] == 'w' || shape[i] == 'm' || shape[i] == text[i]);
    if (!ok) return false;
  }
  // Looks up a three-letter name in a space-separated list of four-character entries; the offset
  // must be a multiple of 4, so "on " (found at offset 1 in the days list) is rejected while "Tue"
  // at 4 is accepted.
  const auto listed = [](std::string_view list, std::string_view name) {
    const auto at = list.find(name);
    return at != std::string_view::npos && at % 4 == 0;
  };
  // The day name sits at offset 0 and the month at offset 8, as in "Sun, 06 Nov".
  return listed(days, text.substr(0, 3)) && listed(months, text.substr(8, 3));
}

class HttpWire : public ::testing::Test {
 protected:
  // Opens a new loopback connection to the fixture's server; a failed connect is recorded as a
  // non-fatal failure.
  WireClient client() {
    auto c = WireClient::connect(server_.port());
    if (!c) ADD_FAILURE() << "cannot connect";
    return std::move(*c);
  }

  // One request on a fresh connection.
  WireReply exchange(const std::string& bytes, bool head = false) {
    auto c = client();
    EXPECT_TRUE(c.send(bytes));
    // With head set, the reader takes the reply's framing headers without expecting body bytes to
    // follow.
    auto reply = c.read_reply(head);
    EXPECT_TRUE(reply.has_value());
    // When no reply arrives, the result is an empty WireReply, so the caller's checks fail instead
    // of the test aborting.
    return reply.value_or(WireReply{});
  }

  // Each test on this fixture gets its own server, which answers with sample_reply.
  TestServer server_{sample_reply};
};

TEST_F(HttpWire, HeaderOrder) {
  // Server and Date are added by the server ahead of the handler's headers, and the framing header
  // comes last.
  const auto reply = exchange(request("GET", "/page"));
  EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(reply.header_names(),
            (std::vector<std::string>{"Server", "Date", "Content-Type", "Cache-Control", "Content-Length"}));
  EXPECT_FALSE(reply.header("Server")->empty());
  EXPECT_TRUE(is_http_date(*reply.header("Date"))) << *reply.header("Date");
  EXPECT_EQ(reply.body, "GET /page");

  // A 40000-byte body is past the chunking threshold, so Transfer-Encoding takes the last slot
  // instead of Content-Length.
  const auto chunked = exchange(request("GET", "/size/40000"));
  EXPECT_EQ(chunked.header_names(),
            (std::vector<std::string>{"Server", "Date", "Content-Type", "Cache-Control", "Transfer-Encoding"}));
}

TEST_F(HttpWire, NotFoundReply) {
  const auto reply = exchange(request("GET", "/missing"));
  EXPECT_EQ(reply.status_line, "HTTP/1.1 404 Not Found");
  // Only the handler's Content-Type appears because sample_reply gives the 404 no Cache-Control;
  // the length 9 is that of "Not found".
  EXPECT_EQ(reply.header_names(), (std::vector<std::string>{"Server", "Date", "Content-Type", "Content-Length"}));
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(reply.header("Content-Length"), "9");
  EXPECT_EQ(reply.body, "Not found");
}

TEST_F(HttpWire, ChunkingThreshold) {
  struct Case {
    std::string version;
    std::size_t size;
    std::string te;
    bool chunked;
  };
  // HTTP/1.1 replies are chunked from 32768 bytes up or when TE asks for chunked; TE: identity
  // keeps length framing even at 40000, and HTTP/1.0 is never chunked, whatever its TE.
  const std::vector<Case> cases{
      {"HTTP/1.1", 32767, "", false},       {"HTTP/1.1", 32768, "", true},
      {"HTTP/1.0", 32767, "", false},       {"HTTP/1.0", 32768, "", false},
      {"HTTP/1.1", 0, "", false},           {"HTTP/1.1", 785546, "", true},
      {"HTTP/1.1", 10, "TE: chunked\r\n", true},
      {"HTTP/1.1", 40000, "TE: identity\r\n", false},
      {"HTTP/1.1", 40000, "TE: gzip, trailers\r\n", true},
      {"HTTP/1.0", 10, "TE: chunked\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + std::to_string(c.size) + " " + c.te);
    const auto reply = exchange(request("GET", "/size/" + std::to_string(c.size), c.version, c.te));
    EXPECT_EQ(reply.status_line, c.version + " 200 OK");
    EXPECT_EQ(reply.chunked, c.chunked);
    EXPECT_EQ(reply.header("Content-Length").has_value(), !c.chunked);
    if (!c.chunked) {
      EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.size));
    }
    const std::string target = "/size/" + std::to_string(c.size);
    // The expected bytes come from calling the handler directly; its body depends only on the
    // target, so the version given here does not matter.
    const Response expected = sample_reply(Request{.method = "GET", .target = target, .version = 11});
    EXPECT_EQ(reply.body, expected.body.view());
  }
}

// Every combination of version, TE, method and body length on one kept-alive
// connection, pipelined: a reply framed twice, or not at all, puts every
// later reply out of step, and the strict reader then fails.
TEST_F(HttpWire, EveryReplyFramedExactlyOnce) {
  struct Case {
    std::string version;
    bool te_chunked;
    bool head;
    std::size_t size;
  };
  // Two versions, two TE settings, two methods and four sizes make 32 pipelined requests, with the
  // sizes on both sides of the 32768 threshold.
  std::vector<Case> cases;
  for (const std::string version : {"HTTP/1.0", "HTTP/1.1"}) {
    for (const bool te_chunked : {false, true}) {
      for (const bool head : {false, true}) {
        for (const std::size_t size : {0, 1, 32767, 32768}) cases.push_back({version, te_chunked, head, size});
      }
    }
  }
  auto c = client();
  std::string batch;
  for (const auto& k : cases) {
    // HTTP/1.0 asks for keep-alive explicitly, since otherwise the server would close after that
    // reply and the rest of the batch would go unanswered.
    batch += request(k.head ? "HEAD" : "GET", "/size/" + std::to_string(k.size), k.version,
                     std::string(k.version == "HTTP/1.0" ? "Connection: keep-alive\r\n" : "") +
                         (k.te_chunked ? "TE: chunked\r\n" : ""));
  }
  // The closing request ends the batch, so after its reply the connection should hold nothing but
  // the server's close.
  ASSERT_TRUE(c.send(batch + request("GET", "/last", "HTTP/1.1", "Connection: close\r\n")));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version + (k.te_chunked ? " TE: chunked " : " ") + (k.head ? "HEAD " : "GET ") +
                 std::to_string(k.size));
    const auto reply = c.read_reply(k.head);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_line, k.version + " 200 OK");
    // Expected framing: for example, HTTP/1.1 with size 1 and TE: chunked is chunked, while
    // HTTP/1.0 with size 32768 is not.
    const bool chunked = k.version == "HTTP/1.1" && (k.te_chunked || k.size >= 32768);
    EXPECT_EQ(reply->chunked, chunked);
    // Content-Length is present exactly when the reply is not chunked, for HEAD as well as GET.
    EXPECT_EQ(reply->header("Content-Length"),
              chunked ? std::nullopt : std::optional<std::string>(std::to_string(k.size)));
    const std::string target = "/size/" + std::to_string(k.size);
    const Response expected = sample_reply(Request{.method = "GET", .target = target, .version = 11});
    const auto& body = expected.body;
    // A HEAD reply carries no body, though its headers describe the GET body.
    EXPECT_EQ(reply->body, k.head ? std::string() : std::string(body.view()));
  }
  const auto last = c.read_reply();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->body, "GET /last");
  EXPECT_TRUE(c.closed_by_server());  // and nothing stray before the close
}

TEST_F(HttpWire, EveryMethodReachesTheHandler) {
  // BREW shows that a method the server does not know still reaches the handler unchanged.
  for (const std::string method : {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
    const auto reply = exchange(request(method, "/page"));
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK") << method;
    EXPECT_EQ(reply.body, method + " /page");
  }
}

TEST_F(HttpWire, HeadSendsHeadersOnly) {
  // 100 bytes gives a length-framed reply and 40000 a chunked one, so HEAD is checked under both
  // framings.
  for (const std::string size : {"100", "40000"}) {
    auto c = client();
    // If HEAD leaked a body, the second reply would not parse.
    ASSERT_TRUE(c.send(request("HEAD", "/size/" + size) + request("GET", "/page")));
    const auto head = c.read_reply(/*head=*/true);
    ASSERT_TRUE(head);
    // The matching GET runs on a separate connection, so its headers can be compared with those of
    // the HEAD reply.
    const auto get = exchange(request("GET", "/size/" + size));
    EXPECT_EQ(head->status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(head->header_names(), get.header_names());
    EXPECT_EQ(head->header("Content-Length"), get.header("Content-Length"));
    EXPECT_EQ(head->header("Transfer-Encoding"), get.header("Transfer-Encoding"));
    const auto next = c.read_reply();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "GET /page");
  }
}

TEST_F(HttpWire, RawTargetByteForByte) {
  // A query, encoded and broken escapes, a fragment, dot segments, UTF-8 and invalid bytes, the
  // asterisk form and the absolute form all reach the handler unchanged.
  for (const std::string target : {"/a?b=c&d", "/_next/static%2Fx", "/%zz%2", "/x#frag", "//a/../b/./c",
                                   "/caf\xc3\xa9", "/\xff\xfe", "*", "http://h/p?q"}) {
    EXPECT_EQ(exchange(request("GET", target)).body, "GET " + target);
  }
}

TEST_F(HttpWire, KeepAliveRules) {
  struct Case {
    std::string version;
    std::string connection;
    bool stays_open;
    std::optional<std::string> reply_connection;
  };
  // Connection tokens match case-insensitively and a close anywhere wins; an HTTP/1.1 reply names
  // close only when closing, an HTTP/1.0 reply names keep-alive only when staying open, and an
  // Upgrade request closes.
  const std::vector<Case> cases{
      {"HTTP/1.1", "", true, std::nullopt},
      {"HTTP/1.1", "Connection: keep-alive\r\n", true, std::nullopt},
      {"HTTP/1.1", "Connection: close\r\n", false, "close"},
      {"HTTP/1.1", "Connection: CLOSE\r\n", false, "close"},
      {"HTTP/1.1", "Connection: Upgrade\r\nUpgrade: websocket\r\n", false, "close"},
      {"HTTP/1.1", "Connection: keep-alive\r\nConnection: close\r\n", false, "close"},
      {"HTTP/1.0", "", false, std::nullopt},
      {"HTTP/1.0", "Connection: keep-alive\r\n", true, "keep-alive"},
      {"HTTP/1.0", "Connection: Keep-Alive\r\n", true, "keep-alive"},
      {"HTTP/1.0", "Connection: keep-alive, close\r\n", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + c.connection);
    // The qualified call is needed because the local named client is already in scope within its
    // own initializer.
    auto client = this->client();
    ASSERT_TRUE(client.send(request("GET", "/first", c.version, c.connection)));
    const auto first = client.read_reply();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, "GET /first");
    // An empty optional here means the reply must carry no Connection header.
    EXPECT_EQ(first->header("Connection"), c.reply_connection);
    if (c.stays_open) {
      ASSERT_TRUE(client.send(request("GET", "/second")));
      const auto second = client.read_reply();
      ASSERT_TRUE(second);
      EXPECT_EQ(second->body, "GET /second");
    } else {
      EXPECT_TRUE(client.closed_by_server());
    }
  }
}

TEST_F(HttpWire, PipelinedRequestsAnsweredInOrder) {
  auto c = client();
  std::string batch;
  // Every third request, starting at i = 0, is a POST, so both methods are mixed within the one
  // batch.
  for (int i = 0; i < 20; ++i) batch += request(i % 3 ? "GET" : "POST", "/n" + std::to_string(i));
  ASSERT_TRUE(c.send(batch));
  for (int i = 0; i < 20; ++i) {
    const auto reply = c.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, std::string(i % 3 ? "GET" : "POST") + " /n" + std::to_string(i));
  }
}

TEST_F(HttpWire, MalformedRequestsGet400AndClose) {
  // Covers a bad request line, bare LF endings, malformed header lines or names, a bad or
  // conflicting Content-Length, both framings at once, and any transfer coding other than a single
  // plain chunked.
  const std::vector<std::string> cases{
      "GARBAGE\r\n\r\n",
      "GET / HTP/1.1\r\n\r\n",
      "GET / HTTP/1\r\n\r\n",
      "GET /a b HTTP/1.1\r\n\r\n",
      std::string("GET /\x01 HTTP/1.1\r\n\r\n"),
      "GET / HTTP/1.1\nHost: x\n\n",
      "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
      "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
      "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
      "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc",
      // Only a plain "chunked" frames a body; anything else leaves its end unknown.
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked;q=1\r\n\r\n0\r\n\r\n",
      "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
      "POST / HTTP/1.0\r\nTransfer-Encoding: identity\r\n\r\nabc",
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes);
    auto c = client();
    ASSERT_TRUE(c.send(bytes));
    const auto reply = c.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status(), 400u);
    // The first nine characters, "HTTP/1.x ", are skipped, so the version in the reply is not
    // checked here.
    EXPECT_EQ(reply->status_line.substr(9), "400 Bad Request");
    EXPECT_EQ(reply->header("Content-Length"), "0");
    EXPECT_EQ(reply->body, "");
    EXPECT_TRUE(c.closed_by_server());
  }
}

// A request is answered once its head is read; a body whose chunked framing
// then breaks ends the connection, and nothing after it is read as a request.
TEST_F(HttpWire, ABodyThatBreaksItsFramingEndsTheConnection) {
  auto c = client();
  // The chunk size "zz" is not hex, so the body's framing fails after the POST has already been
  // answered.
  ASSERT_TRUE(c.send(request("POST", "/framed", "HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "zz\r\n" +
                     request("GET", "/smuggled")));
  const auto reply = c.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "POST /framed");
  EXPECT_TRUE(c.closed_by_server());
}

// RFC 9112 section 6.1: a transfer coding on an HTTP/1.0 request is answered
// and the connection closed, whatever the request asked.
TEST_F(HttpWire, Http10WithATransferCodingIsAnsweredAndClosed) {
  // Runs once with a well-formed chunked body and once with none; either way the reply is followed
  // by the server's close.
  for (const std::string body : {"5\r\nhello\r\n0\r\n\r\n", ""}) {
    auto c = client();
    ASSERT_TRUE(c.send(request("POST", "/old", "HTTP/1.0", "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n") +
                       body + request("GET", "/next", "HTTP/1.0", "Connection: keep-alive\r\n")));
    const auto reply = c.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(reply->body, "POST /old");
    // Keep-alive was requested, yet the reply does not echo it because the connection is closing.
    EXPECT_FALSE(reply->header("Connection"));
    EXPECT_TRUE(c.closed_by_server());
  }
}

// The reply does not wait for the body: it comes while the body has not even
// begun, and the body is dropped after it.
TEST_F(HttpWire, ARequestIsAnsweredBeforeItsBody) {
  auto c = client();
  // Content-Length 10 is sent without any body bytes, and the reply is read before those bytes go
  // out.
  ASSERT_TRUE(c.send(request("POST", "/early", "HTTP/1.1", "Content-Length: 10\r\n")));
  const auto reply = c.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "POST /early");
  // The next request parses only if exactly the ten body bytes were consumed as body.
  ASSERT_TRUE(c.send("0123456789" + request("GET", "/after")));
  const auto next = c.read_reply();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "GET /after");
}

TEST_F(HttpWire, UnsupportedExpectGets417AndClose) {
  // Anything other than a lone 100-continue, including a list containing it or an empty value, is
  // refused.
  for (const std::string expect : {"Expect: 200-ok\r\n", "Expect: 100-continue, x\r\n", "Expect:\r\n"}) {
    SCOPED_TRACE(expect);
    auto c = client();
    ASSERT_TRUE(c.send(request("POST", "/page", "HTTP/1.1", expect + "Content-Length: 3\r\n")));
    const auto reply = c.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_line, "HTTP/1.1 417 Expectation Failed");
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(c.closed_by_server());
  }
}

TEST_F(HttpWire, ContinueBeforeTheBody) {
  auto c = client();
  // The expectation token matches case-insensitively.
  ASSERT_TRUE(c.send(request("POST", "/upload", "HTTP/1.1", "Expect: 100-Continue\r\nContent-Length: 5\r\n")));
  const auto interim = c.read_reply();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status_line, "HTTP/1.1 100 Continue");
  EXPECT_TRUE(interim->headers.empty());
  // The final reply comes only after the five body bytes have been sent.
  ASSERT_TRUE(c.send("hello"));
  const auto reply = c.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "POST /upload");

  // Without a body there is nothing to wait for: the reply comes at once.
  ASSERT_TRUE(c.send(request("GET", "/plain", "HTTP/1.1", "Expect: 100-continue\r\n")));
  const auto direct = c.read_reply();
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->status_line, "HTTP/1.1 200 OK");
}

TEST_F(HttpWire, OtherVersionsGet505) {
  // Versions other than 1.0 and 1.1 get a 505 labelled HTTP/1.1; the request body is still
  // consumed, so the connection carries on.
  for (const std::string version : {"HTTP/2.0", "HTTP/1.2", "HTTP/9.9"}) {
    SCOPED_TRACE(version);
    auto c = client();
    ASSERT_TRUE(c.send(request("POST", "/page", version, "Content-Length: 4\r\n") + "body"));
    const auto reply = c.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_line, "HTTP/1.1 505 HTTP Version Not Supported");
    EXPECT_EQ(reply->header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_FALSE(reply->body.empty());
    ASSERT_TRUE(c.send(request("GET", "/after")));
    const auto next = c.read_reply();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "GET /after");
  }
  // Below 1.0 there is no persistent connection to keep.
  auto c = client();
  ASSERT_TRUE(c.send(request("GET", "/page", "HTTP/0.9")));
  const auto reply = c.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.1 505 HTTP Version Not Supported");
  EXPECT_TRUE(c.closed_by_server());
}

TEST_F(HttpWire, RequestBodiesAreReadAndDropped) {
  auto c = client();
  // A 300000-byte body by length, then a chunked body with a chunk extension and a trailer; all
  // three requests are sent before any reply is read.
  const std::string big(300000, 'b');
  ASSERT_TRUE(c.send(request("POST", "/one", "HTTP/1.1", "Content-Length: 300000\r\n") + big));
  ASSERT_TRUE(c.send(request("PUT", "/two", "HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                     "5\r\nhello\r\n3;ext=1\r\nabc\r\n0\r\nTrailer: x\r\n\r\n"));
  ASSERT_TRUE(c.send(request("GET", "/three")));
  for (const std::string expected : {"POST /one", "PUT /two", "GET /three"}) {
    const auto reply = c.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, expected);
  }
}

// Bytes shared with the handler (as a cache shares them) go out as they are,
// are held while a write is pending, and are let go once the reply is done.
TEST(HttpHandler, SharedBodiesAreSentAndReleased) {
  // 3000000 bytes is well past the chunking threshold, so the shared body goes out chunked on
  // HTTP/1.1 and by length on HTTP/1.0.
  const Response sample = sample_reply(Request{.method = "GET", .target = "/size/3000000", .version = 11});
  // The test keeps one reference, so any count above 1 means the server still holds the bytes.
  auto shared = std::make_shared<const std::string>(sample.body.view());
  TestServer server([&](const Request& r) -> Response {
    // An empty shared body, requested as chunked, must still come out as a valid empty chunked
    // reply.
    if (r.target == "/empty") return {200, {}, Body::Shared()};
    return {200, {{"Content-Type", "application/octet-stream"}}, Body(shared)};
  });
  ASSERT_TRUE(server.started());
  auto c = WireClient::connect(server.port());
  ASSERT_TRUE(c);
  for (const std::string version : {"HTTP/1.1", "HTTP/1.0"}) {
    ASSERT_TRUE(c->send(request("GET", "/shared", version, "Connection: keep-alive\r\n")));
    const auto reply = c->read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->chunked, version == "HTTP/1.1");
    EXPECT_TRUE(reply->body == *shared);
  }
  ASSERT_TRUE(c->send(request("GET", "/empty", "HTTP/1.1", "TE: chunked\r\n")));
  const auto empty = c->read_reply();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->chunked);
  EXPECT_EQ(empty->body, "");

  // A client that stops reading keeps the bytes in use until it goes.
  auto stuck = WireClient::connect(server.port());
  // Three pipelined requests whose replies this client never reads, so a write stays pending on
  // the server.
  ASSERT_TRUE(stuck->send(request("GET", "/shared") + request("GET", "/shared") + request("GET", "/shared")));
  const auto in_use = [&] {
    // Polls every 5 ms for up to 2000 rounds, about 10 s, until the server takes a reference.
    for (int i = 0; i < 2000 && shared.use_count() == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return shared.use_count() > 1;
  };
  EXPECT_TRUE(in_use());
  // After the client is reset, the server's reference must go, which is waited for with the same
  // 10 s bound.
  stuck->reset();
  for (int i = 0; i < 2000 && shared.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(HttpLimits, OversizedHeadsAreRefusedAndClosed) {
  ServerOptions options;
  // With a 2048-byte limit, both a 3000-byte target and a 3000-byte header field overflow the
  // head.
  options.header_limit = 2048;
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  for (const auto& bytes :
       {request("GET", std::string("/").append(3000, 'a')),
        request("GET", "/", "HTTP/1.1", std::string("X-Big: ").append(3000, 'h').append("\r\n"))}) {
    auto client = WireClient::connect(server.port());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(bytes));
    const auto reply = client->read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_line, "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_TRUE(client->closed_by_server());
  }
}

// The largest resident set the process has had, in KiB.
long peak_resident_kib() {
  // The peak never falls, so the difference between two readings is how far the code in between
  // raised it.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A large body, by length or chunked, is read and dropped as it streams in:
// other clients are served meanwhile, the request gets the reply of a GET,
// and the body is never held whole.
TEST(HttpLimits, BodiesOfAnyLengthAreDroppedAsTheyCome) {
  // The body deadline is a guard against clients that drip; this test is
  // about bodies that stream at full speed, however slowly a loaded machine
  // moves them, so it gets a deadline no run comes near.
  ServerOptions options;
  options.body_deadline = std::chrono::minutes(10);
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  // 64 pieces of 1 MiB make 64 MiB per body.
  constexpr std::size_t piece_size = 1 << 20;
  constexpr int pieces = 64;
  const std::string piece(piece_size, 'b');
  const long peak_before = peak_resident_kib();

  auto by_length = WireClient::connect(server.port());
  auto chunked = WireClient::connect(server.port());
  ASSERT_TRUE(by_length && chunked);
  ASSERT_TRUE(by_length->send(request("POST", "/start", "HTTP/1.1",
                                      "Content-Length: " + std::to_string(piece_size * pieces) + "\r\n")));
  ASSERT_TRUE(chunked->send(request("PUT", "/start", "HTTP/1.1", "Transfer-Encoding: chunked\r\n")));
  std::ostringstream size_line;
  // The chunk size line is written in hex, so 1 << 20 gives "100000\r\n".
  size_line << std::hex << piece_size << "\r\n";
  // Nothing in the loop allocates per piece, so that only a server that
  // holds bodies makes the peak grow (the sanitizers keep freed memory).
  for (int i = 0; i < pieces; ++i) {
    ASSERT_TRUE(by_length->send(piece));
    ASSERT_TRUE(chunked->send(size_line.str()) && chunked->send(piece) && chunked->send("\r\n"));
    // At i = 0, 16, 32 and 48, a fresh client is served while both bodies are still mid-stream.
    if (i % 16 == 0) {
      auto other = WireClient::connect(server.port());
      ASSERT_TRUE(other->send(request("GET", "/meanwhile")));
      const auto reply = other->read_reply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->body, "GET /meanwhile");
    }
  }
  ASSERT_TRUE(chunked->send("0\r\n\r\n"));
  // Pointers to the two connections let one loop check both: each gets the reply to its /start
  // request and then a /next on the same connection.
  for (auto* client : {&by_length, &chunked}) {
    const auto reply = (*client)->read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status_line, "HTTP/1.1 200 OK");
    ASSERT_TRUE((*client)->send(request("GET", "/next")));
    EXPECT_EQ((*client)->read_reply()->body, "GET /next");
  }
  // Two bodies of 64 MiB each went through; holding either would show.
  EXPECT_LT(peak_resident_kib() - peak_before, 32 * 1024);
}

TEST(HttpHandler, FaultyRepliesBecome500) {
  // The handler throws, injects CR LF into a header value, declares a Content-Length that
  // disagrees with the body, and returns status 1000; each case must become an empty 500.
  TestServer server([](const Request& r) -> Response {
    if (r.target == "/throw") throw std::runtime_error("boom");
    if (r.target == "/inject") return {200, {{"Content-Type", "text/html\r\nSet-Cookie: a=b"}}, "x"};
    if (r.target == "/length") return {200, {{"Content-Length", "1"}}, "xyz"};
    if (r.target == "/status") return {1000, {}, ""};
    return {200, {}, "fine"};
  });
  ASSERT_TRUE(server.started());
  auto c = WireClient::connect(server.port());
  ASSERT_TRUE(c);
  for (const std::string target : {"/throw", "/inject", "/length", "/status"}) {
    ASSERT_TRUE(c->send(request("GET", target)));
    const auto reply = c->read_reply();
    ASSERT_TRUE(reply) << target;
    EXPECT_EQ(reply->status_line, "HTTP/1.1 500 Internal Server Error") << target;
    EXPECT_EQ(reply->body, "");
    // The header smuggled in by /inject must not reach the wire.
    EXPECT_FALSE(reply->header("Set-Cookie"));
  }
  // The connection and the server are still fine.
  ASSERT_TRUE(c->send(request("GET", "/")));
  EXPECT_EQ(c->read_reply()->body, "fine");
}

}  // namespace
}  // namespace shell::http::testing
