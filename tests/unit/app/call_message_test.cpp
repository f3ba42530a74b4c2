// The relay's messages: the envelope is read apart from the call, so a call that cannot
// be parsed is still answered with its error.

#include "shell/ipc/call_message.h"

#include <gtest/gtest.h>

namespace shell::ipc {
namespace {

std::string head(const std::string& ids = R"("callback":1,"error":2)", bool well_formed = true) {
  return R"({"key":"k","token":"t","url":"http://localhost:1430/x",)" + ids +
         R"(,"wellFormed":)" + (well_formed ? "true" : "false") + "}\n";
}

TEST(CallEnvelope, CarriesTheRelaysFields) {
  const std::string text = head() + R"({"cmd":"c","payload":{"a":1}})";
  auto envelope = parse_envelope(text);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->key, "k");
  EXPECT_EQ(envelope->token, "t");
  EXPECT_EQ(envelope->page_url, "http://localhost:1430/x");
  EXPECT_EQ(envelope->callback, 1);
  EXPECT_EQ(envelope->error, 2);
  auto call = parse_call(*envelope);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "c");
  EXPECT_EQ(std::get<Json>(call->payload), Json({{"a", 1}}));
}

TEST(CallEnvelope, NotFromTheRelay) {
  for (const char* text : {"", "{\"cmd\":\"c\"}", "not json\n{}", "[1]\n{}"})
    EXPECT_FALSE(parse_envelope(text)) << text;
}

TEST(CallEnvelope, OnlyIntegerIdsAreUsable) {
  struct Case {
    const char* ids;
    bool usable;
  } cases[] = {{R"("callback":1,"error":9007199254740991)", true},
               {R"("callback":1,"error":9007199254740992)", false},
               {R"("callback":1,"error":1.5)", false},
               {R"("callback":1,"error":null)", false},
               {R"("callback":1,"error":"2")", false},
               {R"("callback":1)", false}};
  for (const Case& c : cases) {
    const std::string text = head(c.ids) + "{}";
    auto envelope = parse_envelope(text);
    ASSERT_TRUE(envelope) << c.ids;
    EXPECT_EQ(envelope->error.has_value(), c.usable) << c.ids;
  }
}

// Each of these has a usable rejection id and gets its error as the rejection reason.
TEST(CallMessage, UnparsableCallsAreRejectedWithTheirCause) {
  const std::string deep = std::string(kMaxCallDepth + 1, '[') + std::string(kMaxCallDepth + 1, ']');
  const std::string deep_ok = std::string(kMaxCallDepth - 1, '[') + std::string(kMaxCallDepth - 1, ']');
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  } cases[] = {
      {head() + R"({"cmd":"c","payload":{"s":"\ud800"}})", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {head(R"("callback":1,"error":2)", false) + R"({"cmd":"c"})", "invalid call message: the text is not well-formed UTF-16"},
      {head(R"("callback":1.5,"error":2)") + R"({"cmd":"c"})", "invalid call message: the callback id is not an integer"},
      {head() + R"({"cmd":"c","raw":true,"payload":"A==="})", "invalid call message: invalid raw payload: "},
      {head() + R"({"cmd":"c","raw":true,"payload":5})", "invalid call message: the raw payload is not a text"},
      {head() + R"({"cmd":"c","payload":)" + deep + "}", "invalid call message: nested deeper than 512 levels"},
      {head() + R"({"cmd":"c","payload":)" + deep_ok + "}", ""},
      {head() + R"({"cmd":"c","payload":"[[[[[[["})", ""},
      {head() + R"({"cmd":"c",)", "invalid call message: parse error"},
      {head() + R"([1,2])", "invalid call message: not a JSON object"},
      {head() + R"({"cmd":5})", "invalid call message: no command name"},
      {head() + "{\"cmd\":\"c\",\"payload\":\"\xff\"}", "invalid call message: parse error"},
  };
  for (const Case& c : cases) {
    auto envelope = parse_envelope(c.text);
    ASSERT_TRUE(envelope) << c.text.substr(0, 200);
    auto call = parse_call(*envelope);
    if (c.error.empty()) {
      EXPECT_TRUE(call) << call.error();
      continue;
    }
    ASSERT_FALSE(call) << c.text.substr(0, 200);
    EXPECT_NE(call.error().find(c.error), std::string::npos) << call.error();
    EXPECT_EQ(call.error().find("last read"), std::string::npos) << "the reader's echo of the text is cut";
  }
}

TEST(CallMessage, RawPayloadsAreBytes) {
  const std::string text = head() + R"({"cmd":"c","raw":true,"payload":"AQI="})";
  auto envelope = parse_envelope(text);
  auto call = parse_call(*envelope);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(std::get<RawBytes>(call->payload), (RawBytes{1, 2}));
}

}  // namespace
}  // namespace shell::ipc
