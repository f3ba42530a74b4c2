// Decoding of the own commands' arguments and the shell's rejection texts.

#include "desktop/src/lib/command_args.h"

#include <gtest/gtest.h>

namespace nerio {
namespace {

using shell::Json;

// Wraps parsed JSON as the Json alternative of the payload variant that CommandArgs reads.
std::variant<Json, shell::RawBytes> payload(const char* json_text) { return Json::parse(json_text); }

// 18446744073709551615 is 2^64 - 1, the largest u64, and it must come through exactly. The unused
// "extra" key shows that unknown keys are ignored. optional_string gives an empty optional for a
// missing key, not an error.
TEST(CommandArgs, DecodesEachKindOfArgument) {
  auto p = payload(R"({"modulePath":"/m.so","slotId":18446744073709551615,"pin":"1234","on":true,"list":["a","b"],"extra":1})");
  CommandArgs args("pkcs11_sign", p);
  EXPECT_EQ(args.string("modulePath").value(), "/m.so");
  EXPECT_EQ(args.u64("slotId").value(), 18446744073709551615ull);
  EXPECT_EQ(args.boolean("on").value(), true);
  EXPECT_EQ(args.strings("list").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(args.optional_string("modulePath").value(), "/m.so");
  EXPECT_EQ(args.optional_string("absent").value(), std::nullopt);
}

// kind picks the accessor to call, and expected is the whole error text.
struct RejectionCase {
  const char* payload;
  const char* kind;  // string, u64, bool, strings
  const char* expected;
};

class CommandArgsRejection : public testing::TestWithParam<RejectionCase> {};

// Each case calls one accessor on key k for command cmd and compares the full rejection text.
TEST_P(CommandArgsRejection, GivesTheShellText) {
  const RejectionCase& c = GetParam();
  auto p = payload(c.payload);
  CommandArgs args("cmd", p);
  // Any kind other than the four named in the chain falls through to strings.
  std::string kind = c.kind;
  std::string error = kind == "string" ? args.string("k").error()
                      : kind == "u64"  ? args.u64("k").error()
                      : kind == "bool" ? args.boolean("k").error()
                      : kind == "optional_string" ? args.optional_string("k").error()
                                       : args.strings("k").error();
  EXPECT_EQ(error, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CommandArgsRejection,
    testing::Values(
        RejectionCase{R"({})", "bool", "invalid args `k` for command `cmd`: command cmd missing required key k"},
        RejectionCase{R"([true])", "bool", "invalid args `k` for command `cmd`: command cmd missing required key k"},
        RejectionCase{R"({"k":"true"})", "bool",
                      "invalid args `k` for command `cmd`: invalid type: string \"true\", expected a boolean"},
        RejectionCase{R"({"k":null})", "bool", "invalid args `k` for command `cmd`: invalid type: unit value, expected a boolean"},
        RejectionCase{R"({"k":1})", "bool", "invalid args `k` for command `cmd`: invalid type: integer `1`, expected a boolean"},
        RejectionCase{R"({"k":-1})", "u64", "invalid args `k` for command `cmd`: invalid value: integer `-1`, expected u64"},
        RejectionCase{R"({"k":1.5})", "u64", "invalid args `k` for command `cmd`: invalid type: floating point `1.5`, expected u64"},
        RejectionCase{R"({"k":1e3})", "u64", "invalid args `k` for command `cmd`: invalid type: floating point `1000.0`, expected u64"},
        RejectionCase{R"({"k":18446744073709551616})", "u64",
                      "invalid args `k` for command `cmd`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        RejectionCase{R"({"k":"7"})", "u64", "invalid args `k` for command `cmd`: invalid type: string \"7\", expected u64"},
        RejectionCase{R"({"k":{}})", "string", "invalid args `k` for command `cmd`: invalid type: map, expected a string"},
        RejectionCase{R"({"k":"a"})", "strings", "invalid args `k` for command `cmd`: invalid type: string \"a\", expected a sequence"},
        RejectionCase{R"({"k":["a",false]})", "strings",
                      "invalid args `k` for command `cmd`: invalid type: boolean `false`, expected a string"},
        // A NUL would end the text in every C interface below: refused, never cut.
        RejectionCase{R"({"k":"/tmp\u0000/etc"})", "string",
                      "invalid args `k` for command `cmd`: invalid value: a string with a NUL character at byte 4, "
                      "expected a string without NUL characters"},
        RejectionCase{R"({"k":"\u0000"})", "string",
                      "invalid args `k` for command `cmd`: invalid value: a string with a NUL character at byte 0, "
                      "expected a string without NUL characters"},
        RejectionCase{R"({"k":["/tmp","a\u0000"]})", "strings",
                      "invalid args `k` for command `cmd`: invalid value: a string with a NUL character at byte 1, "
                      "expected a string without NUL characters"},
        RejectionCase{R"({"k":"opt\u0000"})", "optional_string",
                      "invalid args `k` for command `cmd`: invalid value: a string with a NUL character at byte 3, "
                      "expected a string without NUL characters"},
        RejectionCase{R"({"k":7})", "optional_string",
                      "invalid args `k` for command `cmd`: invalid type: integer `7`, expected a string"}),
    [](const testing::TestParamInfo<RejectionCase>& info) { return "case" + std::to_string(info.index); });

// A bytes payload has no keys, so the accessor fails with a text naming the command, the key and
// the bytes payload.
TEST(CommandArgs, RawBytesPayloadIsRejectedForEveryKey) {
  std::variant<Json, shell::RawBytes> p = shell::RawBytes{1, 2, 3};
  CommandArgs args("set_keep_awake", p);
  EXPECT_EQ(args.boolean("enable").error(),
            "invalid args `enable` for command `set_keep_awake`: command set_keep_awake expected a value for key enable "
            "but the IPC call used a bytes payload");
}

// The PIN's bytes are looked for in the very memory that held them in the payload: a
// short PIN sits in the string's inline buffer, a long one in its heap buffer, and the
// payload's string still owns that memory afterwards.
TEST(CommandArgs, TakeSecretLeavesNoByteOfItInThePayload) {
  for (const std::string& pin : {std::string("1234"), std::string("123456789012345"), std::string(40, '7')}) {
    auto p = payload(("{\"pin\":\"" + pin + "\"}").c_str());
    // A reference into the payload's own string, so its buffer address and capacity can be checked
    // after take_secret.
    std::string& held = std::get<Json>(p)["pin"].get_ref<std::string&>();
    const char* bytes = held.data();
    // The whole capacity is checked, not just the size, so any copy of the PIN left past its end
    // would also show.
    const std::size_t size = held.capacity();
    ASSERT_GE(size, pin.size());
    CommandArgs args("pkcs11_sign", p);
    auto secret = args.take_secret("pin", p);
    ASSERT_TRUE(secret);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(secret->data()), secret->size()), pin);
    // If the string had been given a new buffer, the old memory could no longer be checked here,
    // so the same pointer is required.
    ASSERT_EQ(held.data(), bytes) << "the payload's string keeps its buffer";
    // Every byte of the old buffer must be zero. For the 40-character PIN, that is at least 40
    // zero bytes.
    EXPECT_EQ(std::string(bytes, size), std::string(size, '\0')) << pin.size() << " bytes";
    // The key stays in the payload, holding an empty string.
    EXPECT_EQ(std::get<Json>(p)["pin"], "");
  }
  // A PIN that is not a string gets the usual type-error text.
  auto wrong = payload(R"({"pin":1234})");
  EXPECT_EQ(CommandArgs("pkcs11_sign", wrong).take_secret("pin", wrong).error(),
            "invalid args `pin` for command `pkcs11_sign`: invalid type: integer `1234`, expected a string");
}

}  // namespace
}  // namespace nerio
