#pragma once
// What the keep-awake command asks for and what it holds while it has it.

#include <expected>
#include <string>
#include <string_view>

#include "desktop/src/power/power_assertion.h"

namespace nerio {

// Both assertions are held while a handle exists; 0 would mean none.
struct KeepAwakeHandle {
  power::AssertionId display_assertion = power::kNoAssertion;  // PreventUserIdleDisplaySleep
  power::AssertionId idle_assertion = power::kNoAssertion;     // PreventUserIdleSystemSleep
};

// The fixed settings of the keep-awake request. Idle display and idle system
// sleep are prevented; system sleep itself (lid closed, sleep chosen by the
// user) never is.
struct KeepAwakeRequest {
  bool prevent_idle_display_sleep = true;
  bool prevent_idle_system_sleep = true;
  bool prevent_system_sleep = false;
  // The name of both assertions, shown by the system as their reason.
  std::string_view reason = "Alarmă comenzi viniete — așteaptă comenzi noi";
  // Carried with the request; neither reaches the assertion layer.
  std::string_view application_name = "Nerio";
  std::string_view application_identifier = "ro.nerio.desktop";
};

inline constexpr KeepAwakeRequest kKeepAwakeRequest{};

// Creates the display assertion, then the idle assertion. On failure nothing
// is held and the error is the cause, naming the failed status in hexadecimal.
std::expected<KeepAwakeHandle, std::string> acquire_keep_awake(const KeepAwakeRequest& request);

// Releases each assertion of the handle that is not 0, the display one first.
void release_keep_awake(const KeepAwakeHandle& handle) noexcept;

}  // namespace nerio
