#pragma once

#include <string>
#include <string_view>

namespace shell::ipc {

// A fresh random key for this run: 32 bytes as 64 hexadecimal digits.
std::string make_invoke_key();
// Compares in time that does not depend on where the texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view given);

}  // namespace shell::ipc
