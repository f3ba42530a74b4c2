// The program's own commands through the dispatcher, without a web view.

#include "desktop/src/lib/dispatch_command.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/src/sound/alarm_state.h"
#include "shell/app/app_core.h"
#include "shell/assets/asset_table.h"

namespace nerio {
namespace {

using shell::Json;

// Filled in by the Reply callback. answered stays false when the callback never ran.
struct Answer {
  bool answered = false;
  bool ok = false;
  Json value;
};

class Dispatcher : public testing::Test {
 protected:
  // Selects SDL's dummy audio driver, so the alarm code needs no sound device. AlarmState is
  // stored because the alarm commands read it.
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    shell::AppContext context;
    context.assets = std::make_unique<shell::AssetTable>();
    core_ = std::make_shared<shell::AppCore>(std::move(context));
    core_->state.emplace<AlarmState>();
  }

  // Dispatches one call; returns whether the dispatcher took the name, and the answer.
  std::pair<bool, Answer> call(const std::string& name, std::variant<Json, shell::RawBytes> payload) {
    // Shared, so the callback can still write to it after this frame. The copy is taken right
    // after dispatch, so only a reply given during dispatch shows up in the result.
    auto answer = std::make_shared<Answer>();
    shell::CommandCall c{name, std::move(payload), "main", "main", nullptr,
                         shell::Reply([answer](bool ok, std::string json) {
                           answer->answered = true;
                           answer->ok = ok;
                           answer->value = Json::parse(json);
                         }),
                         shell::PageRef{"main", 1}};
    bool handled = dispatch_command(c, shell::AppHandle(core_));
    return {handled, *answer};
  }

  std::shared_ptr<shell::AppCore> core_;
};

TEST_F(Dispatcher, UnknownNamesAreLeftToTheShellUnanswered) {
  // Names must match exactly. Case variants, a trailing space, the empty name and a plugin-style
  // name are all left untaken and unanswered.
  for (const char* name : {"pkcs11_Sign", "PKCS11_DISCOVER", "set_keep_awake ", "", "plugin:app|version"}) {
    auto [handled, answer] = call(name, Json::object());
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(answer.answered) << name;
  }
}

// Arguments are decoded in a fixed order: modulePath, slotId, pin, dataB64. The third case has
// dataB64 but no pin, so pin is reported. Keys are case sensitive, so "Active" does not satisfy
// active.
TEST_F(Dispatcher, FirstFailingArgumentInTableOrderIsReported) {
  struct Case {
    const char* name;
    const char* payload;
    const char* reason;
  };
  for (const Case& c : {
           Case{"pkcs11_sign", R"({})",
                "invalid args `modulePath` for command `pkcs11_sign`: command pkcs11_sign missing required key modulePath"},
           Case{"pkcs11_sign", R"({"modulePath":"/m.so","slotId":-1})",
                "invalid args `slotId` for command `pkcs11_sign`: invalid value: integer `-1`, expected u64"},
           Case{"pkcs11_sign", R"({"modulePath":"/m.so","slotId":1,"dataB64":""})",
                "invalid args `pin` for command `pkcs11_sign`: command pkcs11_sign missing required key pin"},
           Case{"pkcs11_sign", R"({"modulePath":"/m.so","slotId":1,"pin":"1"})",
                "invalid args `dataB64` for command `pkcs11_sign`: command pkcs11_sign missing required key dataB64"},
           Case{"pkcs11_discover", R"({"modulePaths":"/m.so"})",
                "invalid args `modulePaths` for command `pkcs11_discover`: invalid type: string \"/m.so\", expected a sequence"},
           Case{"set_order_alarm", R"({"playing":"true"})",
                "invalid args `playing` for command `set_order_alarm`: invalid type: string \"true\", expected a boolean"},
           Case{"set_alarm_active", R"({"Active":true})",
                "invalid args `active` for command `set_alarm_active`: command set_alarm_active missing required key active"},
       }) {
    auto [handled, answer] = call(c.name, Json::parse(c.payload));
    EXPECT_TRUE(handled);
    EXPECT_FALSE(answer.ok) << c.payload;
    EXPECT_EQ(answer.value, c.reason) << c.payload;
  }
}

TEST_F(Dispatcher, TheLargestSlotIdReachesTheHandler) {
  // Decoding succeeds; the handler then reports the missing module.
  auto [handled, answer] = call("pkcs11_sign", Json::parse(R"({"modulePath":"/nonexistent/m.so",
      "slotId":18446744073709551615,"pin":"1234","dataB64":"QQ=="})"));
  ASSERT_TRUE(handled);
  EXPECT_FALSE(answer.ok);
  // rfind with position 0 checks only the prefix. Whatever follows the colon is the loader's own
  // reason.
  EXPECT_EQ(answer.value.get<std::string>().rfind("Modul PKCS#11 inaccesibil (/nonexistent/m.so): ", 0), 0u)
      << answer.value;
}

// Discovery with no paths answers an empty array, and the alarm commands answer null.
// set_keep_awake with enable false answers false.
TEST_F(Dispatcher, SuccessfulCommandsAnswerByTheResultConvention) {
  EXPECT_EQ(call("pkcs11_discover", Json::parse(R"({"modulePaths":[]})")).second.value, Json::array());
  EXPECT_EQ(call("set_alarm_active", Json::parse(R"({"active":true,"extra":[1]})")).second.value, nullptr);
  EXPECT_EQ(call("set_order_alarm", Json::parse(R"({"playing":false})")).second.value, nullptr);
  EXPECT_EQ(call("set_alarm_active", Json::parse(R"({"active":false})")).second.value, nullptr);
  EXPECT_EQ(call("set_keep_awake", Json::parse(R"({"enable":false})")).second.value, false);
}

// A rejected argument must stop the command before any change, so the alarm snapshot has to match
// before and after.
TEST_F(Dispatcher, ARejectedAlarmCallChangesNothing) {
  auto before = core_->state.get<AlarmState>()->shared.snapshot().value;
  call("set_order_alarm", Json::parse(R"({"playing":"true"})"));
  auto after = core_->state.get<AlarmState>()->shared.snapshot().value;
  EXPECT_EQ(before.playing, after.playing);
  EXPECT_EQ(before.active, after.active);
}

}  // namespace
}  // namespace nerio
