#pragma once
// Turning the byte labels that tokens store into text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nerio {

// Decodes UTF-8, replacing each invalid sequence (each maximal ill-formed
// subpart, as Unicode recommends) by U+FFFD. The result is always valid UTF-8.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// Removes the characters with the Unicode White_Space property from both ends
// of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// The text of a token's 32-byte label field: decoded as above, the space
// padding removed from the end, then white space trimmed from both ends.
std::string token_label_text(std::span<const std::uint8_t> label_field);

}  // namespace nerio
