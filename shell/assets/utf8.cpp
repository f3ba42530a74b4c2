#include "shell/assets/utf8.h"

#include <cstdint>
#include <cstring>

namespace shell {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or 0 when it is not one; `valid_prefix`
// then receives how many bytes form the start of a well-formed sequence (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t& valid_prefix) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  valid_prefix = 1;
  if (lead < 0x80) return 1;

  std::size_t trail = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the first trailing byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    if (lead == 0xE0) lo = 0xA0;   // no overlong forms
    if (lead == 0xED) hi = 0x9F;   // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    if (lead == 0xF0) lo = 0x90;   // no overlong forms
    if (lead == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= trail; ++k) {
    if (at + k >= bytes.size()) return 0;
    const std::uint8_t b = byte(at + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    valid_prefix = k + 1;
  }
  return trail + 1;
}

// Index of the first byte at or after `at` that is not ASCII, checking eight bytes at a time.
std::size_t skip_ascii(std::string_view bytes, std::size_t at) {
  for (std::uint64_t word; at + 8 <= bytes.size(); at += 8) {
    std::memcpy(&word, bytes.data() + at, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) < 0x80) ++at;
  return at;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t prefix = 0;
  for (std::size_t i = skip_ascii(bytes, 0); i < bytes.size(); i = skip_ascii(bytes, i)) {
    const std::size_t n = sequence_length(bytes, i, prefix);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t prefix = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t ascii_end = skip_ascii(bytes, i);  // runs of ASCII are copied whole
    out.append(bytes.substr(i, ascii_end - i));
    i = ascii_end;
    if (i == bytes.size()) break;
    const std::size_t n = sequence_length(bytes, i, prefix);
    if (n == 0) {
      out.append(replacement);
      i += prefix;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t utf8_lossy_size(std::string_view bytes) {
  std::size_t size = 0;
  std::size_t prefix = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t ascii_end = skip_ascii(bytes, i);
    size += ascii_end - i;
    i = ascii_end;
    if (i == bytes.size()) break;
    const std::size_t n = sequence_length(bytes, i, prefix);
    if (n == 0) {
      size += replacement.size();
      i += prefix;
    } else {
      size += n;
      i += n;
    }
  }
  return size;
}

}  // namespace shell
