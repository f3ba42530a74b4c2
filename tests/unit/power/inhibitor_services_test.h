#pragma once
// A test fixture with both mocked inhibition services running on private
// buses, started once per suite, and the keep-awake state emptied around each
// case.

#include <errno.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/src/power/awake.h"
#include "tests/unit/power/dbus_sandbox.h"
#include "tests/unit/power/inhibitor_mocks.h"

namespace nerio::testing {

// Lets go of whatever AWAKE holds and clears its poison.
inline void reset_awake() {
  {
    auto awake = AWAKE.lock();
    if (*awake) release_keep_awake(**awake);
    awake->reset();
  }
  AWAKE.clear_poison();
}

// The name the services are given as the requester: this test program's.
inline std::string requester() { return program_invocation_short_name; }

inline const std::string kReason = "Alarmă comenzi viniete — așteaptă comenzi noi";

class InhibitorServicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = DbusSandbox::start(); }
  static void TearDownTestSuite() { sandbox_.reset(); }

  void SetUp() override {
    sandbox_->use_sandbox_buses();
    reset_awake();
    mocks().restore();
  }
  void TearDown() override {
    sandbox_->use_sandbox_buses();
    reset_awake();
  }

  static const DbusSandbox& sandbox() { return *sandbox_; }
  static InhibitorMocks mocks() { return InhibitorMocks(*sandbox_); }

  // Both services have nothing held and were not called.
  static void expect_untouched() {
    EXPECT_TRUE(mocks().screensaver_calls().empty());
    EXPECT_TRUE(mocks().login_calls().empty());
    EXPECT_TRUE(mocks().held_cookies().empty());
    EXPECT_TRUE(mocks().login_inhibitors(0).empty());
  }

 private:
  static inline std::unique_ptr<DbusSandbox> sandbox_;
};

}  // namespace nerio::testing
