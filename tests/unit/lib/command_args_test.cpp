// Decoding of the own commands' arguments and the shell's rejection texts.

#include "desktop/src/lib/command_args.h"

#include <gtest/gtest.h>

namespace nerio {
namespace {

using shell::Json;

std::variant<Json, shell::RawBytes> payload(const char* json_text) { return Json::parse(json_text); }

TEST(CommandArgs, DecodesEachKindOfArgument) {
  auto p = payload(R"({"modulePath":"/m.so","slotId":18446744073709551615,"pin":"1234","on":true,"list":["a","b"],"extra":1})");
  CommandArgs args("pkcs11_sign", p);
  EXPECT_EQ(args.string("modulePath").value(), "/m.so");
  EXPECT_EQ(args.u64("slotId").value(), 18446744073709551615ull);
  EXPECT_EQ(args.boolean("on").value(), true);
  EXPECT_EQ(args.strings("list").value(), (std::vector<std::string>{"a", "b"}));
}

struct RejectionCase {
  const char* payload;
  const char* kind;  // string, u64, bool, strings
  const char* expected;
};

class CommandArgsRejection : public testing::TestWithParam<RejectionCase> {};

TEST_P(CommandArgsRejection, GivesTheShellText) {
  const RejectionCase& c = GetParam();
  auto p = payload(c.payload);
  CommandArgs args("cmd", p);
  std::string kind = c.kind;
  std::string error = kind == "string" ? args.string("k").error()
                      : kind == "u64"  ? args.u64("k").error()
                      : kind == "bool" ? args.boolean("k").error()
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
                      "invalid args `k` for command `cmd`: invalid type: boolean `false`, expected a string"}),
    [](const testing::TestParamInfo<RejectionCase>& info) { return "case" + std::to_string(info.index); });

TEST(CommandArgs, RawBytesPayloadIsRejectedForEveryKey) {
  std::variant<Json, shell::RawBytes> p = shell::RawBytes{1, 2, 3};
  CommandArgs args("set_keep_awake", p);
  EXPECT_EQ(args.boolean("enable").error(),
            "invalid args `enable` for command `set_keep_awake`: command set_keep_awake expected a value for key enable "
            "but the IPC call used a bytes payload");
}

TEST(CommandArgs, TakeStringLeavesNoCopyInThePayload) {
  auto p = payload(R"({"pin":"123456"})");
  CommandArgs args("pkcs11_sign", p);
  auto pin = args.take_string("pin", p);
  ASSERT_TRUE(pin);
  EXPECT_EQ(*pin, "123456");
  EXPECT_EQ(std::get<Json>(p)["pin"].get<std::string>().find("123456"), std::string::npos);
}

}  // namespace
}  // namespace nerio
