// The power-assertion layer on its own: which service each type reaches, and
// what it refuses without reaching any.

#include "desktop/src/power/power_assertion.h"

#include "tests/unit/power/inhibitor_services_test.h"

namespace nerio::testing {
namespace {

using namespace power;

// Gets the sandbox, mock reset and AWAKE reset of the shared fixture; it adds nothing else.
class PowerAssertion : public InhibitorServicesTest {};

// Each type reaches a different service; releasing the display assertion leaves the idle one held
// until it is released too.
TEST_F(PowerAssertion, EachTypeHoldsItsOwnInhibitionUntilReleased) {
  const AssertionCreated display = create_assertion_with_name(kPreventUserIdleDisplaySleep, AssertionLevel::on, "d");
  const AssertionCreated idle = create_assertion_with_name(kPreventUserIdleSystemSleep, AssertionLevel::on, "i");
  ASSERT_EQ(display.status, PowerStatus::success);
  ASSERT_EQ(idle.status, PowerStatus::success);
  EXPECT_NE(display.id, kNoAssertion);
  EXPECT_NE(idle.id, kNoAssertion);
  // The two ids must differ, so release_assertion can tell which service to release.
  EXPECT_NE(display.id, idle.id);

  const auto display_calls = mocks().screensaver_calls();
  ASSERT_EQ(display_calls.size(), 1u);
  // The assertion name is passed on as the reason: Inhibit's second argument, logind's third.
  EXPECT_EQ(display_calls[0].text(1), "d");
  const auto idle_calls = mocks().login_calls();
  ASSERT_EQ(idle_calls.size(), 1u);
  EXPECT_EQ(idle_calls[0].text(2), "i");

  EXPECT_EQ(release_assertion(display.id), PowerStatus::success);
  EXPECT_TRUE(mocks().held_cookies().empty());
  // Waits until logind reports exactly one inhibitor, the idle one still held.
  EXPECT_EQ(mocks().login_inhibitors(1).size(), 1u);
  EXPECT_EQ(release_assertion(idle.id), PowerStatus::success);
  EXPECT_TRUE(mocks().login_inhibitors(0).empty());

  // A second release of the same id, and kNoAssertion, give not_found without reaching a service:
  // the log keeps only the first Inhibit and UnInhibit.
  EXPECT_EQ(release_assertion(display.id), PowerStatus::not_found);
  EXPECT_EQ(release_assertion(kNoAssertion), PowerStatus::not_found);
  EXPECT_EQ(mocks().screensaver_calls().size(), 2u);  // one Inhibit, one UnInhibit
}

// One argument combination create_assertion_with_name must refuse, and the status it must answer
// with.
struct Refusal {
  const char* name;
  std::string_view type;
  AssertionLevel level;
  std::string_view assertion_name;
  PowerStatus status;
};
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class PowerAssertionRefusal : public PowerAssertion, public ::testing::WithParamInterface<Refusal> {};

// A refusal returns kNoAssertion and leaves both services without calls or held inhibitions.
TEST_P(PowerAssertionRefusal, HoldsNothingAndCallsNothing) {
  const AssertionCreated created =
      create_assertion_with_name(GetParam().type, GetParam().level, GetParam().assertion_name);
  EXPECT_EQ(created.status, GetParam().status);
  EXPECT_EQ(created.id, kNoAssertion);
  expect_untouched();
}

using namespace std::string_view_literals;
// Unknown or empty types give unsupported; level off or a value outside the enumerators gives
// bad_argument, as do names that are not UTF-8 or contain a NUL. The sv literal keeps the embedded
// NUL, which a plain string literal would stop at.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerAssertionRefusal,
    ::testing::Values(
        Refusal{"SystemSleepType", "PreventSystemSleep", AssertionLevel::on, "r", PowerStatus::unsupported},
        Refusal{"EmptyType", "", AssertionLevel::on, "r", PowerStatus::unsupported},
        Refusal{"LevelOff", kPreventUserIdleDisplaySleep, AssertionLevel::off, "r", PowerStatus::bad_argument},
        Refusal{"OtherLevel", kPreventUserIdleSystemSleep, AssertionLevel{7}, "r", PowerStatus::bad_argument},
        Refusal{"NameNotUtf8", kPreventUserIdleDisplaySleep, AssertionLevel::on, "\xff", PowerStatus::bad_argument},
        Refusal{"NameWithNul", kPreventUserIdleSystemSleep, AssertionLevel::on, "a\0b"sv,
                PowerStatus::bad_argument}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nerio::testing
