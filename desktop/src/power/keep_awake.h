#pragma once
// The keep-awake command: keeps the machine from idle display sleep and idle
// system sleep, or lets it sleep again.

#include <expected>
#include <string>

namespace nerio {

// Replies with the state held after the call: true while both assertions are
// held, false when none is; or an error message for the caller.
std::expected<bool, std::string> set_keep_awake(bool enable);

}  // namespace nerio
