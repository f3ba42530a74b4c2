// The PIN's container is zeroed and freed right after C_Login returns: the
// release observer sees the very allocation whose address the module was
// given, all zeros, before the module's next call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "desktop/src/signing/pkcs11_sign.h"
#include "shell/util/base64.h"
#include "tests/unit/signing/fake_module.h"

namespace {

using signing_test::FakeModuleRun;
using signing_test::lines_of;

struct Released {
  std::vector<std::uint8_t> bytes;
  const void* address;
  std::size_t log_lines;  // how many calls the module had recorded by then
};

std::vector<Released> released;
const FakeModuleRun* current_run = nullptr;

void observe(std::span<const std::uint8_t> allocation) noexcept {
  released.push_back({{allocation.begin(), allocation.end()},
                      allocation.data(),
                      current_run != nullptr ? current_run->log().size() : 0});
}

class PinWipe : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    released.clear();
    shell::SecretString::set_release_observer(observe);
  }
  void TearDown() override {
    shell::SecretString::set_release_observer(nullptr);
    current_run = nullptr;
  }
};

TEST_P(PinWipe, PinBytesAreGoneRightAfterLogin) {
  FakeModuleRun run(GetParam());
  current_run = &run;
  const std::string pin = "1234";
  nerio::pkcs11_sign(run.path(), 1, shell::SecretString(std::string(pin)), "aGVsbG8=");

  const auto log = run.log();
  const auto login = lines_of(log, "C_Login");
  ASSERT_EQ(login.size(), 1u);
  void* given = nullptr;
  ASSERT_EQ(std::sscanf(login[0].substr(login[0].find("pin_ptr=") + 8).c_str(), "%p", &given), 1) << login[0];

  // Exactly one release of the allocation the module read the PIN from...
  const auto it = std::find_if(released.begin(), released.end(), [&](const Released& r) { return r.address == given; });
  ASSERT_NE(it, released.end()) << "the PIN given to C_Login was not in a SecretString";
  EXPECT_GE(it->bytes.size(), pin.size());
  EXPECT_TRUE(std::all_of(it->bytes.begin(), it->bytes.end(), [](std::uint8_t b) { return b == 0; }));

  // ...made when C_Login was the module's last call, before anything else.
  ASSERT_GT(it->log_lines, 0u);
  EXPECT_TRUE(log[it->log_lines - 1].starts_with("C_Login ")) << log[it->log_lines - 1];
}

// Whether the login succeeds or fails, the PIN goes at once.
INSTANTIATE_TEST_SUITE_P(LoginOutcomes, PinWipe, ::testing::Values("basic", "login_fails"));

}  // namespace
