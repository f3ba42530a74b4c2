/*
 * Tests the base64 encoder and decoder: fixed vectors in both directions, a round trip over every
 * length from 0 to 299, and a decoder that refuses any text other than the one the encoder would
 * write. Each refusal must give an exact error text that names the offending byte, character or
 * offset.
 */
#include "shell/util/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies a text's chars into bytes so expected values compare with the decoder's byte vectors; the
// explicit-length strings in the tables keep their zero bytes.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct Vector {
  std::string plain;
  std::string encoded;
};

// RFC 4648, section 10, plus bytes that use "+" and "/".
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\xfb\xff\xbf", 3), "+/+/"},
    {std::string("\0\0\0\xff", 4), "AAAA/w=="},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // Each vector is checked both ways, and if the decoder refuses a canonical text its error text
  // is printed.
  for (const auto& [plain, encoded] : kVectors) {
    EXPECT_EQ(shell::base64_encode(bytes(plain)), encoded) << plain;
    const auto decoded = shell::base64_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes(plain)) << encoded;
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::vector<std::uint8_t> data;
  // Lengths 0 to 299 cover every remainder modulo 3, so each padding form ("", "=", "==") is met
  // many times. The byte is pushed after the checks, so the first pass encodes the empty vector.
  for (int length = 0; length < 300; ++length) {
    const std::string text = shell::base64_encode(data);
    // Encoder output must be padded to whole groups of four characters at every length.
    EXPECT_EQ(text.size() % 4, 0u);
    const auto decoded = shell::base64_decode(text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, data);
    // The cast wraps modulo 256, and 37 is odd, so the first 256 lengths give each byte value
    // once: length 0 gives 11, length 1 gives 48, length 7 gives 14.
    data.push_back(static_cast<std::uint8_t>(length * 37 + 11));
  }
}

struct Rejected {
  std::string text;
  std::string error;
};

TEST(Base64, RejectsEverythingButTheCanonicalForm) {
  // Whitespace, control and non-ASCII bytes are reported in hex, while printable characters
  // outside the alphabet are quoted. Length is checked before padding ("Zg===" fails on length 5).
  // Spare bits are checked last: in "Zh==" the 'h' is 33, whose low four bits 0001 would be
  // dropped, while 'g' (32) has them zero.
  const Rejected cases[] = {
      {"Zm9v\nYmFy", "invalid byte 0x0A at offset 4"},
      {"Zm9vYmFy\r\n", "invalid byte 0x0D at offset 8"},
      {"Zm9v YmFy", "invalid byte 0x20 at offset 4"},
      {" Zm9v", "invalid byte 0x20 at offset 0"},
      {"Zm9vYg\t=", "invalid byte 0x09 at offset 6"},
      {"-_-_", "invalid character '-' at offset 0"},
      {"ab_d", "invalid character '_' at offset 2"},
      {"Zm9v*mFy", "invalid character '*' at offset 4"},
      {"Zm9v\xc3\xa9mFy", "invalid byte 0xC3 at offset 4"},
      {std::string("Zm\0v", 4), "invalid byte 0x00 at offset 2"},
      {"Zg", "invalid length 2: not a multiple of 4 (missing or extra padding)"},
      {"Zm8", "invalid length 3: not a multiple of 4 (missing or extra padding)"},
      {"Zm9vYg", "invalid length 6: not a multiple of 4 (missing or extra padding)"},
      {"Zg===", "invalid length 5: not a multiple of 4 (missing or extra padding)"},
      {"Zm8==", "invalid length 5: not a multiple of 4 (missing or extra padding)"},
      {"Z===", "invalid padding at offset 1"},
      {"====", "invalid padding at offset 0"},
      {"Zg==Zm9v", "invalid padding at offset 2"},
      {"Zm=v", "invalid padding at offset 2"},
      {"=Zm9", "invalid padding at offset 0"},
      {"Zh==", "non-zero spare bits in the last character at offset 1"},
      {"Zm9=", "non-zero spare bits in the last character at offset 2"},
      {"Zm9vYh==", "non-zero spare bits in the last character at offset 5"},
  };
  for (const auto& [text, error] : cases) {
    const auto decoded = shell::base64_decode(text);
    // ASSERT stops at a wrongly accepted text, because error() would not be valid on a value.
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), error) << text;
  }
}

TEST(Base64, EmptyTextGivesNoBytes) {
  const auto decoded = shell::base64_decode("");
  // Empty text is a success holding zero bytes, not a failure.
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->empty());
}

}  // namespace
