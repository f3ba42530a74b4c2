// The relay's messages: the envelope is read apart from the call, so a call that cannot
// be parsed is still answered with its error.

#include "shell/ipc/call_message.h"
#include "shell/ipc/call_json.h"

#include <gtest/gtest.h>

namespace shell::ipc {
namespace {

// Builds the relay's first line, one JSON object with key, token, page address, the given id
// fields and the wellFormed flag, ended by a newline. The call text each test appends is the rest
// of the message. Passing ids lets a test drop or damage one id and keep the others.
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
  // parse_call takes the envelope that was already split off, so the fields checked above stay
  // readable even when this step fails.
  auto call = parse_call(*envelope);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "c");
  EXPECT_EQ(std::get<Json>(call->payload), Json({{"a", 1}}));
}

TEST(CallEnvelope, NotFromTheRelay) {
  // Each text lacks a valid first line: one has no newline, one is a bare call with no envelope,
  // one starts with a line that is not JSON, and one starts with JSON that is not an object.
  for (const char* text : {"", "{\"cmd\":\"c\"}", "not json\n{}", "[1]\n{}"})
    EXPECT_FALSE(parse_envelope(text)) << text;
}

// 9007199254740991 is 2^53 − 1, the largest integer a double holds exactly, and one more is
// refused. Fractions, null, strings and a missing field are refused too. Every case still yields
// an envelope, and only its error id is empty.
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
  // The call object adds one level of its own. So deep reaches kMaxCallDepth + 2 levels and fails,
  // while deep_ok's kMaxCallDepth − 1 arrays reach exactly kMaxCallDepth and pass.
  const std::string deep = std::string(kMaxCallDepth + 1, '[') + std::string(kMaxCallDepth + 1, ']');
  const std::string deep_ok = std::string(kMaxCallDepth - 1, '[') + std::string(kMaxCallDepth - 1, ']');
  // Errors are matched as substrings, so a reason may go on past the expected text, and the raw
  // case checks only the part up to the colon. The string payload full of brackets passes because
  // brackets inside a string add no depth.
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
    // An empty expected error marks a case that must parse.
    if (c.error.empty()) {
      EXPECT_TRUE(call) << call.error();
      continue;
    }
    ASSERT_FALSE(call) << c.text.substr(0, 200);
    EXPECT_NE(call.error().find(c.error), std::string::npos) << call.error();
    // This is checked for every failing case: no rejection reason may contain the reader's "last
    // read" echo of the input.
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

namespace shell::ipc {
namespace {

// The call reader makes exactly the values of the general JSON reader, types included, and
// refuses what it refuses.
TEST(CallJson, ReadsWhatTheGeneralReaderReads) {
  // The numbers sit where a reader must pick its number type: -0, values just past the unsigned
  // and signed 64-bit ranges, 2^53 + 1, which a double cannot hold, and a 30-digit integer. The
  // duplicate key checks that both readers keep the same one of the two values.
  const std::vector<std::string> texts = {
      "{}", "[]", " \t\r\n{ \"a\" : [ 1 , 2 ] } \n", "null", "true", "false", "0", "-0", "7", "-7", "1.5", "-1.5e-3",
      "2E+10", "1e5", "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "9007199254740993", "0.1", "123456789012345678901234567890", R"("")", R"("plain text")",
      R"("\" \\ \/ \b \f \n \r \t")", R"("\u0041\u00e9\u20ac\ud83d\ude00")", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
      R"({"a":1,"b":2,"a":3})", R"({"z":{"y":[{"x":null}]},"w":[true,false,"\u0000"]})",
      R"({"cmd":"plugin:path|join","callback":1,"error":2,"raw":false,"payload":{"paths":["a","b"]}})",
  };
  for (const std::string& text : texts) {
    auto read = read_call_json(text, kMaxCallDepth);
    ASSERT_TRUE(read) << text << ": " << read.error().text;
    Json expected = Json::parse(text);
    EXPECT_EQ(*read, expected) << text;
    EXPECT_EQ(read->dump(), expected.dump()) << text;  // same types: 1 stays 1, 1.0 stays 1.0
    EXPECT_EQ(read->type(), expected.type()) << text;
  }
}

TEST(CallJson, RefusesWhatTheGeneralReaderRefuses) {
  // The texts cover broken syntax, a leading zero, bare signs and dots, hex, NaN and Infinity, bad
  // escapes, lone surrogate escapes, raw control characters, malformed UTF-8 bytes, a number too
  // large for a double, and cut-off texts.
  const std::vector<std::string> texts = {
      "", " ", "{", "}", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "{\"a\":1}}", "[1] [2]", "01", "-", "1.",
      ".5", "1e", "1e+", "+1", "0x10", "NaN", "Infinity", "tru", "nul", "\"open", "\"\\x\"", "\"\\u12\"",
      "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"tab\there\"", "\"\x01\"", "\"\xff\"", "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "1e400", "[1,2", "{\"a\":",
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(read_call_json(text, kMaxCallDepth)) << text;
    // Each entry must also be refused by the general reader, so the list cannot hold a case on
    // which the two readers differ.
    EXPECT_TRUE(Json::parse(text, nullptr, false).is_discarded()) << "the general reader takes " << text;
  }
}

TEST(CallJson, NestingIsLimitedAsItIsRead) {
  // Depths on both sides of the limit, plus 100000, are tried with arrays and with objects. Every
  // refusal must set too_deep rather than report some other error.
  for (std::size_t depth : {std::size_t{1}, kMaxCallDepth - 1, kMaxCallDepth, kMaxCallDepth + 1, std::size_t{100000}}) {
    std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += '1';
    objects.append(depth, '}');
    for (const std::string& text : {arrays, objects}) {
      auto read = read_call_json(text, kMaxCallDepth);
      EXPECT_EQ(read.has_value(), depth <= kMaxCallDepth) << depth;
      if (!read) {
        EXPECT_TRUE(read.error().too_deep) << read.error().text;
      }
    }
  }
  // Brackets inside strings are text.
  EXPECT_TRUE(read_call_json("[\"" + std::string(100000, '[') + "\"]", kMaxCallDepth));
}

}  // namespace
}  // namespace shell::ipc
