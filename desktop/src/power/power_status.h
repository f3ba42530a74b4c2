#pragma once
// Status codes of the power-assertion layer. Zero is success; every failure,
// whatever its cause, is a distinct non-zero code.

#include <cstdint>
#include <string_view>

namespace nerio::power {

enum class PowerStatus : std::uint32_t {
  success = 0x0,
  error = 0x1,         // an unexpected failure inside this layer
  bad_argument = 0x2,  // a level other than on, or a name that is not UTF-8 text
  unsupported = 0x3,   // an assertion type this layer does not provide
  not_found = 0x4,     // no held assertion has that identifier
  no_bus = 0x10,       // the message bus cannot be reached
  timed_out = 0x11,    // the bus or the service did not answer in time
  no_service = 0x12,   // nothing on the bus provides the inhibition service
  refused = 0x13,      // the service answered the request with an error
  bad_reply = 0x14,    // the service answered with something unusable
};

// A short English phrase for the status, for error messages and logs.
std::string_view describe(PowerStatus status) noexcept;

}  // namespace nerio::power
