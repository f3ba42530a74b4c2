// set_keep_awake against the mocked ScreenSaver and logind services.

#include "desktop/src/power/keep_awake.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include "desktop/src/power/bus_connection.h"
#include "desktop/src/power/unique_fd.h"
#include "tests/unit/power/inhibitor_services_test.h"

namespace nerio::testing {
namespace {

using namespace std::chrono_literals;

// Adds checks of what the mocks hold to the per-case reset of AWAKE and of the mocks.
class KeepAwake : public InhibitorServicesTest {
 protected:
  // Exactly one pair is held, with the reason as its name; returns the cookie.
  static std::uint32_t expect_one_pair() {
    const std::vector<std::uint32_t> cookies = mocks().held_cookies();
    EXPECT_EQ(cookies.size(), 1u);
    const std::vector<LoginInhibitor> inhibitors = mocks().login_inhibitors(1);
    EXPECT_EQ(inhibitors.size(), 1u);
    // Returns 0 when a count is wrong; the mock's cookies start at 4001, so 0 never equals a real
    // cookie in later comparisons.
    if (cookies.size() != 1 || inhibitors.size() != 1) return 0;
    // Enabling must ask logind for an "idle" inhibitor in "block" mode, named after this program
    // and the reason.
    EXPECT_EQ(inhibitors[0].what, "idle");
    EXPECT_EQ(inhibitors[0].who, requester());
    EXPECT_EQ(inhibitors[0].why, kReason);
    EXPECT_EQ(inhibitors[0].mode, "block");
    return cookies[0];
  }

  // Checks only what is held, not the call logs, since a release is itself a call.
  static void expect_nothing_held() {
    EXPECT_TRUE(mocks().held_cookies().empty());
    EXPECT_TRUE(mocks().login_inhibitors(0).empty());
  }
};

TEST_F(KeepAwake, EnablingHoldsBothAssertionsNamedWithTheReason) {
  // Pins the byte length of kReason, so the test notices if the reason text is edited.
  ASSERT_EQ(kReason.size(), 50u);
  // set_keep_awake answers with the resulting state, here true, or an error text.
  EXPECT_EQ(set_keep_awake(true), true);

  expect_one_pair();
  const auto display_calls = mocks().screensaver_calls();
  ASSERT_EQ(display_calls.size(), 1u);
  EXPECT_EQ(display_calls[0].method, "Inhibit");
  // Inhibit's two string arguments are the requester name and the reason.
  EXPECT_EQ(display_calls[0].text(0), requester());
  EXPECT_EQ(display_calls[0].text(1), kReason);
  const auto idle_calls = mocks().login_calls();
  ASSERT_EQ(idle_calls.size(), 1u);
  EXPECT_EQ(idle_calls[0].text(0), "idle");
  EXPECT_EQ(idle_calls[0].text(1), requester());
  EXPECT_EQ(idle_calls[0].text(2), kReason);
  EXPECT_EQ(idle_calls[0].text(3), "block");
}

// The second enable must see the held pair and call nothing; the unchanged cookie shows the same
// pair is still held.
TEST_F(KeepAwake, EnablingTwiceHoldsOnePairAndCallsNothingTheSecondTime) {
  ASSERT_EQ(set_keep_awake(true), true);
  const std::uint32_t cookie = expect_one_pair();
  mocks().restore();  // empties the call logs; what is held stays held

  EXPECT_EQ(set_keep_awake(true), true);
  EXPECT_TRUE(mocks().screensaver_calls().empty());
  EXPECT_TRUE(mocks().login_calls().empty());
  EXPECT_EQ(expect_one_pair(), cookie);
}

// The log was not cleared after enabling, so entry 0 is the Inhibit and entry 1 the UnInhibit,
// carrying the cookie Inhibit returned.
TEST_F(KeepAwake, DisablingReleasesBothWithTheCookie) {
  ASSERT_EQ(set_keep_awake(true), true);
  const std::uint32_t cookie = expect_one_pair();

  EXPECT_EQ(set_keep_awake(false), false);
  expect_nothing_held();
  const auto display_calls = mocks().screensaver_calls();
  ASSERT_EQ(display_calls.size(), 2u);
  EXPECT_EQ(display_calls[1].method, "UnInhibit");
  EXPECT_EQ(display_calls[1].number(0), cookie);
}

// Covers both an empty start and a disable after a completed enable/disable; the restore between
// them clears that pair's calls so the last disable can be checked alone.
TEST_F(KeepAwake, DisablingWithNothingHeldCallsNothing) {
  EXPECT_EQ(set_keep_awake(false), false);
  expect_untouched();

  ASSERT_EQ(set_keep_awake(true), true);
  ASSERT_EQ(set_keep_awake(false), false);
  mocks().restore();
  EXPECT_EQ(set_keep_awake(false), false);
  expect_untouched();
}

// The mock counts cookies upward, so a second pair gets a different one; the logind log holds both
// Inhibit calls because it was never cleared.
TEST_F(KeepAwake, EnableDisableEnableMakesANewPair) {
  ASSERT_EQ(set_keep_awake(true), true);
  const std::uint32_t first = expect_one_pair();
  ASSERT_EQ(set_keep_awake(false), false);

  EXPECT_EQ(set_keep_awake(true), true);
  const std::uint32_t second = expect_one_pair();
  EXPECT_NE(second, first);
  EXPECT_EQ(mocks().login_calls().size(), 2u);
}

// One way for an assertion to fail, and the status it must be reported with.
struct Failure {
  const char* name;
  // Changes a mock or a bus variable before the call; variable changes are undone by
  // use_sandbox_buses in expect_retry_from_the_start and in TearDown.
  std::function<void(const DbusSandbox&)> arrange;
  const char* status;  // as the error text shows it
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

// A socket path in the sandbox directory that nothing listens on, so connecting fails at once.
std::string missing_socket(const DbusSandbox& sandbox) { return "unix:path=" + sandbox.dir() + "/missing"; }

// Display failures: nothing may be created, the idle assertion never tried.
const Failure kDisplayFailures[] = {
    {"Refused", [](const DbusSandbox& s) { InhibitorMocks(s).screensaver_inhibit_does(kRefuse, "u"); },
     "0x13 (refused by the service)"},
    {"UnusableReply", [](const DbusSandbox& s) { InhibitorMocks(s).screensaver_inhibit_does("ret = 'x'", "s"); },
     "0x14 (unusable reply from the service)"},
    {"NoService",  // a bus where nobody provides the ScreenSaver
     [](const DbusSandbox& s) { ::setenv("DBUS_SESSION_BUS_ADDRESS", s.system_address().c_str(), 1); },
     "0x12 (inhibition service not available)"},
    {"NoBus", [](const DbusSandbox& s) { ::setenv("DBUS_SESSION_BUS_ADDRESS", missing_socket(s).c_str(), 1); },
     "0x10 (message bus unreachable)"},
};

// Idle failures: the display assertion made first must be released again.
const Failure kIdleFailures[] = {
    {"Refused", [](const DbusSandbox& s) { InhibitorMocks(s).login_inhibit_does(kRefuse, "h"); },
     "0x13 (refused by the service)"},
    {"UnusableReply", [](const DbusSandbox& s) { InhibitorMocks(s).login_inhibit_does("ret = 'x'", "s"); },
     "0x14 (unusable reply from the service)"},
    {"NoService",
     [](const DbusSandbox& s) { ::setenv("DBUS_SYSTEM_BUS_ADDRESS", s.session_address().c_str(), 1); },
     "0x12 (inhibition service not available)"},
    {"NoBus", [](const DbusSandbox& s) { ::setenv("DBUS_SYSTEM_BUS_ADDRESS", missing_socket(s).c_str(), 1); },
     "0x10 (message bus unreachable)"},
};

// Combines the held-state checks with a Failure parameter for both failure suites.
class KeepAwakeFailure : public KeepAwake, public ::testing::WithParamInterface<Failure> {
 protected:
  // After the failure the services work again: the next enable starts over
  // with the display assertion and holds a fresh pair.
  static void expect_retry_from_the_start() {
    // Puts the bus variables back so set_keep_awake reaches the mocks again; restore then undoes a
    // replaced Inhibit.
    sandbox().use_sandbox_buses();
    mocks().restore();
    EXPECT_EQ(set_keep_awake(true), true);
    const auto display_calls = mocks().screensaver_calls();
    // A single Inhibit shows the failed attempt left nothing half-made for the retry to resume.
    ASSERT_EQ(display_calls.size(), 1u);
    EXPECT_EQ(display_calls[0].method, "Inhibit");
    EXPECT_EQ(mocks().login_calls().size(), 1u);
    expect_one_pair();
  }
};

class DisplayAssertionFails : public KeepAwakeFailure {};
class IdleAssertionFails : public KeepAwakeFailure {};

// The error text is a fixed prefix, the assertion type that failed, and the status with its
// meaning. An empty logind log proves the idle assertion was never tried.
TEST_P(DisplayAssertionFails, HoldsNothingAndGivesTheErrorText) {
  GetParam().arrange(sandbox());
  EXPECT_EQ(set_keep_awake(true), std::unexpected(std::string("aserțiunea de putere a eșuat: "
                                                              "PreventUserIdleDisplaySleep returned status ") +
                                                  GetParam().status));
  EXPECT_TRUE(mocks().login_calls().empty());
  expect_nothing_held();
  // A disable answering false without an error shows AWAKE was left empty.
  EXPECT_EQ(set_keep_awake(false), false);  // and AWAKE is empty

  expect_retry_from_the_start();
}

// The display Inhibit succeeds, then the idle one fails, so the log must show Inhibit followed by
// the UnInhibit that undoes it.
TEST_P(IdleAssertionFails, ReleasesTheDisplayAssertionFirst) {
  GetParam().arrange(sandbox());
  EXPECT_EQ(set_keep_awake(true), std::unexpected(std::string("aserțiunea de putere a eșuat: "
                                                              "PreventUserIdleSystemSleep returned status ") +
                                                  GetParam().status));
  const auto display_calls = mocks().screensaver_calls();
  ASSERT_EQ(display_calls.size(), 2u);
  EXPECT_EQ(display_calls[0].method, "Inhibit");
  EXPECT_EQ(display_calls[1].method, "UnInhibit");
  expect_nothing_held();
  // Clears the logs so the next check sees only what the disable calls.
  mocks().restore();
  EXPECT_EQ(set_keep_awake(false), false);  // AWAKE is empty: nothing is called
  EXPECT_TRUE(mocks().screensaver_calls().empty());

  expect_retry_from_the_start();
}

// Names each case after its Failure, so both suites show Refused, UnusableReply, NoService and
// NoBus.
auto failure_name = [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Cases, DisplayAssertionFails, ::testing::ValuesIn(kDisplayFailures), failure_name);
INSTANTIATE_TEST_SUITE_P(Cases, IdleAssertionFails, ::testing::ValuesIn(kIdleFailures), failure_name);

// A socket that takes connections and never answers them.
class SilentSocket {
 public:
  // Listens but never accepts; the kernel still completes connections into the backlog of 8, so a
  // client connects and then waits for a reply that never comes. The zeroed address and the copy
  // limit keep sun_path NUL-terminated.
  explicit SilentSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // Throws, because a constructor cannot use gtest's ASSERT macros.
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_.get(), 8) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
  }

 private:
  // Closes the socket when the SilentSocket goes out of scope at the end of the test.
  power::UniqueFd fd_;
};

// Three stages: a refused connection, no address at all, and a bus that never answers. Only the
// last may take a whole bus timeout.
TEST_F(KeepAwake, NoBusAtAllFailsWithinABoundedTime) {
  const std::string missing = missing_socket(sandbox());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", missing.c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", missing.c_str(), 1);
  // Each failure comes at once: below one bus timeout, it waited for no answer. A bound that
  // a loaded machine cannot reach in a refused connection, which takes microseconds.
  const auto one_timeout = std::chrono::milliseconds(power::kBusTimeoutMs);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(set_keep_awake(true),
            std::unexpected(std::string("aserțiunea de putere a eșuat: PreventUserIdleDisplaySleep returned status "
                                        "0x10 (message bus unreachable)")));
  // Must stay under one bus timeout, so the failure did not come from waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - started, one_timeout);

  // No address at all: no variable and no per-user bus. Nothing is launched.
  const char* runtime_dir = ::getenv("XDG_RUNTIME_DIR");
  // Saved because use_sandbox_buses does not touch XDG_RUNTIME_DIR; the value is put back after
  // this stage.
  const std::optional<std::string> saved_runtime_dir =
      runtime_dir ? std::optional<std::string>(runtime_dir) : std::nullopt;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", sandbox().dir().c_str(), 1);
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(set_keep_awake(true),
            std::unexpected(std::string("aserțiunea de putere a eșuat: PreventUserIdleDisplaySleep returned status "
                                        "0x10 (message bus unreachable)")));
  EXPECT_LT(std::chrono::steady_clock::now() - started, one_timeout);
  if (saved_runtime_dir) {
    ::setenv("XDG_RUNTIME_DIR", saved_runtime_dir->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }

  // A bus that never answers is given up on at the bus timeout.
  SilentSocket silent(sandbox().dir() + "/silent");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + sandbox().dir() + "/silent").c_str(), 1);
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(set_keep_awake(true),
            std::unexpected(std::string("aserțiunea de putere a eșuat: PreventUserIdleDisplaySleep returned status "
                                        "0x11 (no answer in time)")));
  // Must be at least one timeout, since it is the timeout that ends the wait.
  const auto waited = std::chrono::steady_clock::now() - started;
  // The bound applies once: less than two timeouts, with a whole timeout of room for load.
  EXPECT_GE(waited, one_timeout);
  EXPECT_LT(waited, 2 * one_timeout);

  // In no stage was the idle assertion tried, and nothing was left held; TearDown restores the bus
  // variables.
  EXPECT_TRUE(mocks().login_calls().empty());
  EXPECT_EQ(set_keep_awake(false), false);
}

// An exception that leaves a holder of AWAKE poisons it.
void poison_awake() {
  // The guard is still alive when the exception is thrown, so unwinding through it marks AWAKE
  // poisoned; the catch only keeps the exception from ending the test.
  try {
    auto awake = AWAKE.lock();
    throw std::runtime_error("a holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
}

// held_before decides whether a pair is held when AWAKE is poisoned; enable is the state then
// requested.
struct PoisonCase {
  const char* name;
  bool held_before;
  bool enable;
};
void PrintTo(const PoisonCase& poison_case, std::ostream* out) { *out << poison_case.name; }

class PoisonedState : public KeepAwake, public ::testing::WithParamInterface<PoisonCase> {};

// restore clears the logs of the arranging enable, so any call after poisoning would show up.
TEST_P(PoisonedState, FailsAndChangesNothing) {
  if (GetParam().held_before) {
    ASSERT_EQ(set_keep_awake(true), true);
  }
  mocks().restore();
  poison_awake();

  // A failed call does not clear the poison: the second attempt fails the same way.
  for (int attempt = 0; attempt < 2; ++attempt) {  // it stays poisoned
    EXPECT_EQ(set_keep_awake(GetParam().enable), std::unexpected(std::string("starea keep-awake e coruptă")));
  }
  EXPECT_TRUE(mocks().screensaver_calls().empty());
  EXPECT_TRUE(mocks().login_calls().empty());
  // A pair held before poisoning stays held: neither service was told to release it.
  EXPECT_EQ(mocks().held_cookies().size(), GetParam().held_before ? 1u : 0u);
  EXPECT_EQ(mocks().login_inhibitors(GetParam().held_before ? 1 : 0).size(), GetParam().held_before ? 1u : 0u);
  // The lock still gives access to the state while poisoned; the stored pair was neither dropped
  // nor added. TearDown's reset_awake clears the poison and releases it.
  EXPECT_EQ(AWAKE.lock()->has_value(), GetParam().held_before);
}

// All four pairings of held or released state with an enable or disable request.
INSTANTIATE_TEST_SUITE_P(Cases, PoisonedState,
                         ::testing::Values(PoisonCase{"ReleasedEnable", false, true},
                                           PoisonCase{"ReleasedDisable", false, false},
                                           PoisonCase{"HeldEnable", true, true},
                                           PoisonCase{"HeldDisable", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nerio::testing
