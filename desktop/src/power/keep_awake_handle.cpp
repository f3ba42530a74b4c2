#include "desktop/src/power/keep_awake_handle.h"

#include <charconv>
#include <utility>

namespace nerio {
namespace {

std::string hex(std::uint32_t value) {
  char digits[8];
  auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return "0x" + std::string(digits, end);
}

// For example "PreventUserIdleSystemSleep returned status 0x13 (refused by the service)".
std::string failure_cause(std::string_view type, power::PowerStatus status) {
  std::string cause(type);
  cause += " returned status ";
  cause += hex(std::to_underlying(status));
  cause += " (";
  cause += power::describe(status);
  cause += ")";
  return cause;
}

}  // namespace

std::expected<KeepAwakeHandle, std::string> acquire_keep_awake(const KeepAwakeRequest& request) {
  using namespace power;
  const AssertionCreated display =
      create_assertion_with_name(kPreventUserIdleDisplaySleep, AssertionLevel::on, request.reason);
  if (display.status != PowerStatus::success) {
    return std::unexpected(failure_cause(kPreventUserIdleDisplaySleep, display.status));
  }

  const AssertionCreated idle =
      create_assertion_with_name(kPreventUserIdleSystemSleep, AssertionLevel::on, request.reason);
  if (idle.status != PowerStatus::success) {
    release_assertion(display.id);
    return std::unexpected(failure_cause(kPreventUserIdleSystemSleep, idle.status));
  }
  return KeepAwakeHandle{display.id, idle.id};
}

void release_keep_awake(const KeepAwakeHandle& handle) noexcept {
  // A failed release still lets go of everything held for the assertion, so
  // there is nothing to retry and the status is not needed.
  if (handle.display_assertion != power::kNoAssertion) power::release_assertion(handle.display_assertion);
  if (handle.idle_assertion != power::kNoAssertion) power::release_assertion(handle.idle_assertion);
}

}  // namespace nerio
