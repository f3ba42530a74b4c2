#pragma once

#include <string>
#include <string_view>

namespace shell {

// Decodes "%XX" escapes (two hexadecimal digits, either case) byte by byte from
// the start. Any other "%" is kept as it is and decoding goes on after it; "+"
// is not special. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace shell
