#include "desktop/src/signing/label_text.h"

#include <algorithm>
#include <array>

namespace nerio {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of a sequence starting with `lead`, and the range its second byte
// must fall in (narrower for some leads, to exclude overlong forms, surrogates
// and values past U+10FFFF). Zero length: the byte cannot start a sequence.
struct Lead {
  int length;
  std::uint8_t second_min;
  std::uint8_t second_max;
};

Lead classify(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

std::uint32_t decode_at(std::string_view text, std::size_t start, std::size_t length) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(text[start + i]); };
  switch (length) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    default: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
  }
}

std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

bool is_white_space(std::uint32_t c) {
  constexpr std::array<std::uint32_t, 9> kSingles = {0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A) ||
         std::find(kSingles.begin(), kSingles.end(), c) != kSingles.end();
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const Lead kind = classify(lead);
    std::size_t valid = kind.length == 0 ? 0 : 1;  // bytes of a well-formed prefix
    while (valid != 0 && valid < static_cast<std::size_t>(kind.length) && i + valid < bytes.size()) {
      const std::uint8_t next = bytes[i + valid];
      const bool fits = valid == 1 ? (next >= kind.second_min && next <= kind.second_max) : is_continuation(next);
      if (!fits) break;
      ++valid;
    }
    if (kind.length != 0 && valid == static_cast<std::size_t>(kind.length)) {
      out.append(reinterpret_cast<const char*>(&bytes[i]), valid);
      i += valid;
    } else {
      // The lead and the continuation bytes that still fitted form one
      // ill-formed subpart: one replacement character for all of them.
      out += kReplacement;
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = std::min(sequence_length(static_cast<std::uint8_t>(text.front())), text.size());
    if (!is_white_space(decode_at(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(static_cast<std::uint8_t>(text[start]))) --start;
    if (!is_white_space(decode_at(text, start, text.size() - start))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string token_label_text(std::span<const std::uint8_t> label_field) {
  std::string text = utf8_lossy(label_field);
  // The field is padded with spaces to its 32 bytes.
  text.erase(text.find_last_not_of(' ') + 1);
  return std::string(trim_white_space(text));
}

}  // namespace nerio
