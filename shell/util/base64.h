#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding), with a strict decoder.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Padded to a multiple of four characters, no line breaks; no bytes give "".
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Accepts only the canonical encoding: the standard alphabet, no white space,
// a length that is a multiple of four, exactly the "=" padding the last group
// needs, and zero bits beyond the data in the last character. "" gives no bytes.
// The error names what is wrong and where (a byte offset into the text).
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace shell
