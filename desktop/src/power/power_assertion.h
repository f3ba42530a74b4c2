#pragma once
// The power-assertion layer: an assertion keeps the machine from one kind of
// idle sleep for as long as it is held. It is created from a type, a level and
// a name (the reason the system shows for it) and released by its identifier.
// The calls are C-shaped: they report a status and never throw.

#include <cstdint>
#include <string_view>

#include "desktop/src/power/power_status.h"

namespace nerio::power {

using AssertionId = std::uint32_t;
inline constexpr AssertionId kNoAssertion = 0;  // never names a held assertion

enum class AssertionLevel : std::uint32_t { off = 0, on = 255 };

// Keeps the display from dimming and sleeping while the user is idle.
inline constexpr std::string_view kPreventUserIdleDisplaySleep = "PreventUserIdleDisplaySleep";
// Keeps the system from sleeping while the user is idle.
inline constexpr std::string_view kPreventUserIdleSystemSleep = "PreventUserIdleSystemSleep";

struct AssertionCreated {
  PowerStatus status = PowerStatus::error;
  AssertionId id = kNoAssertion;  // kNoAssertion unless status is success
};

// Only the two types above at level on are provided; anything else is refused
// with a status and holds nothing. Blocks for a bounded time at most.
AssertionCreated create_assertion_with_name(std::string_view type, AssertionLevel level,
                                            std::string_view name) noexcept;

// Lets go of the assertion whatever the status: a failure to tell the service
// still drops everything this process held for it.
PowerStatus release_assertion(AssertionId id) noexcept;

}  // namespace nerio::power
