/*
 * Decodes percent escapes in one left-to-right pass, copying the runs between "%" signs whole.
 */
#include "shell/assets/percent_decode.h"

#include <algorithm>

namespace shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Everything up to the next "%" is copied whole.
    const std::size_t percent = std::min(text.find('%', i), text.size());
    out.append(text.substr(i, percent - i));
    i = percent;
    if (i == text.size()) break;
    // Two more bytes must follow the "%". "a%41b" gives "aAb", while "%4" at the end or "%zz"
    // keeps its "%" and goes on with the next byte, so "%%41" gives "%A".
    if (i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    out.push_back('%');
    ++i;
  }
  return out;
}

}  // namespace shell
