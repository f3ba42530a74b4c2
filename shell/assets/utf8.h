#pragma once

#include <string>
#include <string_view>

namespace shell {

bool is_valid_utf8(std::string_view bytes);

// The bytes read as UTF-8, each maximal invalid subsequence replaced by one
// U+FFFD (the substitution practice the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

// The size of utf8_lossy(bytes), without building it.
std::size_t utf8_lossy_size(std::string_view bytes);

}  // namespace shell
