#pragma once

#include <string>
#include <string_view>

namespace shell::ipc {

// A fresh random key for this run: 32 bytes as 64 hexadecimal digits.
std::string make_invoke_key();

}  // namespace shell::ipc
