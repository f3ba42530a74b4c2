/*
 * Maps each PowerStatus to the short phrase used in failure messages, as in "returned status 0x13
 * (refused by the service)".
 */
#include "desktop/src/power/power_status.h"

namespace nerio::power {

std::string_view describe(PowerStatus status) noexcept {
  switch (status) {
    case PowerStatus::success: return "success";
    case PowerStatus::error: return "internal error";
    case PowerStatus::bad_argument: return "bad argument";
    case PowerStatus::unsupported: return "unsupported assertion type";
    case PowerStatus::not_found: return "no such assertion";
    case PowerStatus::no_bus: return "message bus unreachable";
    case PowerStatus::timed_out: return "no answer in time";
    case PowerStatus::no_service: return "inhibition service not available";
    case PowerStatus::refused: return "refused by the service";
    case PowerStatus::bad_reply: return "unusable reply from the service";
  }
  // Reached only by a value outside the enumerators, such as one cast from an unlisted number,
  // since every listed case returns.
  return "unknown status";
}

}  // namespace nerio::power
