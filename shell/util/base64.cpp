#include "shell/util/base64.h"

#include <array>

namespace shell {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  values.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}

constexpr std::array<std::int8_t, 256> kValues = make_values();

// Printable characters are quoted; anything else (white space, control and
// non-ASCII bytes) is shown as its byte value.
std::string describe_character(unsigned char c) {
  if (c >= 0x21 && c <= 0x7e) return std::string("invalid character '") + static_cast<char>(c) + "'";
  constexpr std::string_view kHex = "0123456789ABCDEF";
  return std::string("invalid byte 0x") + kHex[c >> 4] + kHex[c & 15];
}

std::string at_offset(std::string what, std::size_t offset) {
  return what + " at offset " + std::to_string(offset);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t group = bytes[i] << 16;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += '=';
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  // Foreign characters first: a stray line break or space is the likeliest
  // fault and the most useful thing to name.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '=' && kValues[c] == kInvalid) {
      return std::unexpected(at_offset(describe_character(c), i));
    }
  }
  if (text.size() % 4 != 0) {
    return std::unexpected("invalid length " + std::to_string(text.size()) +
                           ": not a multiple of 4 (missing or extra padding)");
  }

  // Only the last one or two characters may be "=".
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) {
    return std::unexpected(at_offset("invalid padding", text.size() - padding));
  }
  const std::size_t data_chars = text.size() - padding;
  if (const auto misplaced = text.substr(0, data_chars).find('='); misplaced != std::string_view::npos) {
    return std::unexpected(at_offset("invalid padding", misplaced));
  }

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    // Twelve bits are enough to hold a pending byte plus the next character.
    bits = ((bits << 6) | static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(text[i])])) & 0xfff;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> bit_count) & 0xff));
    }
  }
  // With one "=" two bits are left over, with two "=" four; they must be zero
  // so that every byte string has exactly one accepted encoding.
  if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0) {
    return std::unexpected(at_offset("non-zero spare bits in the last character", data_chars - 1));
  }
  return out;
}

}  // namespace shell
