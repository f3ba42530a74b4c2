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

// The fixed settings of the keep-awake request. It always prevents idle
// display sleep and idle system sleep, and never system sleep itself (sleep
// that the user or the lid asks for); what remains to record are its texts.
struct KeepAwakeRequest {
  // The name of both assertions, shown by the system as their reason.
  std::string_view reason = "Alarmă comenzi viniete — așteaptă comenzi noi";
  // Carried with the request; neither reaches the assertion layer. The
  // identifier is the one in the built-in configuration (nerio.conf.json).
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
