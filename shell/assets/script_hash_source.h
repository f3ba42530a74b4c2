#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace shell {

// The content-security-policy source expression of the bytes' SHA-256 digest:
// "'sha256-" + standard padded Base64 + "'".
std::string script_hash_source(std::span<const std::uint8_t> bytes);

}  // namespace shell
