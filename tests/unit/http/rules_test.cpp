// The request rules on their own: keep-alive, Expect, TE and framing, the
// HTTP-date and which responses the layer will send.

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "shell/http/http_date.h"
#include "shell/http/reply.h"
#include "shell/http/rules.h"

namespace shell::http {
namespace {

using Values = std::vector<std::string_view>;

// One keep_alive row: the version is major times ten plus minor (11 is HTTP/1.1, 9 is HTTP/0.9),
// connection holds the Connection header values as received, and keeps is the expected answer.
struct KeepAliveCase {
  unsigned version;
  Values connection;
  bool keeps;
};

// HTTP/1.1 and later keep the connection unless a close or upgrade token appears in any value, in
// any case. HTTP/1.0 keeps it only when keep-alive is asked for and neither token is present, and
// 0.9 never does.
TEST(HttpRules, KeepAlive) {
  const std::vector<KeepAliveCase> cases{
      {11, {}, true},
      {11, {"keep-alive"}, true},
      {11, {"close"}, false},
      {11, {"Close"}, false},
      {11, {"UPGRADE"}, false},
      {11, {"keep-alive, Upgrade"}, false},
      {11, {"keep-alive", "close"}, false},
      {11, {"foo-close-bar"}, false},  // "contains", as a substring
      {10, {}, false},
      {10, {"keep-alive"}, true},
      {10, {"Keep-Alive"}, true},
      {10, {"keep-alive, close"}, false},
      {10, {"upgrade, keep-alive"}, false},
      {9, {}, false},
      {20, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keeps_alive(c.version, c.connection), c.keeps)
        << c.version << " " << (c.connection.empty() ? "-" : c.connection.front());
  }
}

// Only 100-continue counts as an expectation, in any case and with outer spaces trimmed, and
// repeating it is harmless. An empty value, or any other element alone or beside it, makes the
// whole header unsupported.
TEST(HttpRules, Expect) {
  const std::vector<std::pair<Values, Expectation>> cases{
      {{}, Expectation::none},
      {{"100-continue"}, Expectation::continue_100},
      {{"100-Continue"}, Expectation::continue_100},
      {{" 100-continue "}, Expectation::continue_100},
      {{"100-continue", "100-continue"}, Expectation::continue_100},
      {{"200-ok"}, Expectation::unsupported},
      {{"100-continue, foo"}, Expectation::unsupported},
      {{"100-continue", "foo"}, Expectation::unsupported},
      {{""}, Expectation::unsupported},
      {{"100-continuex"}, Expectation::unsupported},
  };
  for (const auto& [values, expected] : cases) {
    EXPECT_EQ(expectation(values), expected) << (values.empty() ? "-" : values.front());
  }
}

// The coding with the highest q-value wins, and a tie goes to the one listed first. q=0 rules a
// coding out, an element whose q is malformed or above 1 is skipped, and codings other than
// chunked and identity, such as trailers or gzip, are ignored.
TEST(HttpRules, TransferPreference) {
  using enum TransferPreference;
  const std::vector<std::pair<Values, TransferPreference>> cases{
      {{}, none},
      {{"trailers"}, none},
      {{"gzip, deflate"}, none},
      {{"chunked"}, chunked},
      {{"CHUNKED"}, chunked},
      {{"identity"}, identity},
      {{"gzip, identity"}, identity},
      {{"identity, chunked"}, identity},  // first among equals
      {{"identity;q=0.5, chunked"}, chunked},
      {{"chunked;q=0.2", "identity;q=0.8"}, identity},
      {{"identity;q=0"}, none},
      {{"identity;q=0.000, chunked;q=0.001"}, chunked},
      {{"identity ; Q=1.0"}, identity},
      {{"identity;q=2"}, none},      // malformed q-value: the element is ignored
      {{"identity;q=0.5x"}, none},
      {{"trailers, identity;q=1"}, identity},
  };
  for (const auto& [values, expected] : cases) {
    EXPECT_EQ(transfer_preference(values), expected) << (values.empty() ? "-" : values.front());
  }
}

TEST(HttpRules, Framing) {
  using enum TransferPreference;
  struct Case {
    unsigned version;
    TransferPreference preference;
    std::size_t size;
    Framing framing;
  };
  // With no preference, HTTP/1.1 switches to chunked at 32768 bytes, one past 32767. HTTP/1.0
  // never chunks, even when asked. Asking for chunked chunks even 9 bytes, and asking for identity
  // keeps Content-Length at 32768.
  const std::vector<Case> cases{
      {11, none, 0, Framing::content_length},
      {11, none, 32767, Framing::content_length},
      {11, none, 32768, Framing::chunked},
      {11, none, 785546, Framing::chunked},
      {10, none, 32767, Framing::content_length},
      {10, none, 32768, Framing::content_length},
      {10, chunked, 10, Framing::content_length},
      {11, chunked, 9, Framing::chunked},
      {11, identity, 32768, Framing::content_length},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_framing(c.version, c.preference, c.size), c.framing) << c.version << " " << c.size;
  }
}

TEST(HttpRules, HttpDate) {
  using namespace std::chrono;
  // 784111777 seconds after the epoch gives the weekday-form example date. Zero checks the epoch
  // itself, and 951782400 checks the leap day of 2000.
  EXPECT_EQ(http_date(system_clock::time_point(seconds(784111777))), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date(system_clock::time_point(seconds(0))), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(http_date(system_clock::time_point(seconds(951782400))), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(HttpRules, SendableResponses) {
  // Builds a Response with an empty body, so each case varies only the status and the headers.
  const auto with = [](unsigned status, std::vector<Header> headers) {
    return Response{.status = status, .headers = std::move(headers), .body = {}};
  };
  EXPECT_TRUE(is_sendable(with(200, {{"Content-Type", "text/html"}})));
  EXPECT_TRUE(is_sendable(with(404, {})));
  // Bytes above 0x7F and a tab inside a value are accepted. A CR LF, which would start a new
  // header line, and a NUL are not.
  EXPECT_TRUE(is_sendable(with(200, {{"X-Obs", "caf\xc3\xa9\tok"}})));
  // Statuses that carry no body (1xx, 204, 304) are refused, and so is 600.
  EXPECT_FALSE(is_sendable(with(100, {})));
  EXPECT_FALSE(is_sendable(with(204, {})));
  EXPECT_FALSE(is_sendable(with(304, {})));
  EXPECT_FALSE(is_sendable(with(600, {})));
  EXPECT_FALSE(is_sendable(with(200, {{"Content-Type", "text/html\r\nSet-Cookie: a=b"}})));
  EXPECT_FALSE(is_sendable(with(200, {{"X-Nul", std::string("a\0b", 3)}})));
  EXPECT_FALSE(is_sendable(with(200, {{"Bad Name", "x"}})));
  EXPECT_FALSE(is_sendable(with(200, {{"", "x"}})));
  // Headers the layer writes itself are refused from the handler, matched without regard to case.
  for (const char* name : {"content-length", "Transfer-Encoding", "CONNECTION", "Server", "date"}) {
    EXPECT_FALSE(is_sendable(with(200, {{name, "1"}}))) << name;
  }
}

// A Transfer-Encoding frames a body only when it is a single value that is exactly chunked, apart
// from case and outer spaces. Parameters, a list, a repeat or another coding all fail.
TEST(HttpRules, OnlyAPlainChunkedCodingFramesABody) {
  struct Case {
    std::vector<std::string_view> values;
    bool plain;
  };
  const std::vector<Case> cases{
      {{"chunked"}, true},
      {{"Chunked"}, true},
      {{" chunked "}, true},
      {{"chunked;q=1"}, false},
      {{"chunked ;q=1"}, false},
      {{"gzip, chunked"}, false},
      {{"chunked, chunked"}, false},
      {{"chunked", "chunked"}, false},
      {{"identity"}, false},
      {{""}, false},
      {{"chunkedx"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_chunked(c.values), c.plain) << (c.values.empty() ? "" : c.values[0]);
  }
}

}  // namespace
}  // namespace shell::http
