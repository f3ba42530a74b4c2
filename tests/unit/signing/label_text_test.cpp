/*
 * Checks the label text helpers. utf8_lossy turns each maximal ill-formed part of UTF-8 into one
 * U+FFFD and keeps valid text unchanged, NUL included. token_label_text decodes a fixed-length
 * label field the same way and trims white space, padding included, from both ends.
 * trim_white_space removes only characters with the Unicode White_Space property, and only at the
 * ends.
 */
#include "desktop/src/signing/label_text.h"

#include <gtest/gtest.h>

namespace {

// Both helpers view the string's chars as unsigned bytes, the form the functions take.
std::string lossy(std::string_view bytes) {
  return nerio::utf8_lossy({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string label(std::string_view field) {
  return nerio::token_label_text({reinterpret_cast<const std::uint8_t*>(field.data()), field.size()});
}

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// A maximal ill-formed part is the longest prefix that could still begin a valid sequence. E2 82
// is such a prefix, so it becomes one U+FFFD. After ED only 80 to 9F may follow, so in ED A0 80
// each byte is its own part, giving three.
TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xC8\x99 \xC5\x9F \xE2\x82\xAC \xF0\x9F\x94\x91", "\xC8\x99 \xC5\x9F \xE2\x82\xAC \xF0\x9F\x94\x91"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\x80\xBF", R + R},                       // lone continuation bytes, one each
      {"\xC0\xAF", R + R},                       // overlong lead never starts a sequence
      {"\xE2\x82", R},                           // truncated at the end: one for the prefix
      {"\xE2\x82" "A", R + "A"},
      {"\xF0\x9F\x94", R},
      {"\xED\xA0\x80", R + R + R},               // a surrogate: the second byte is out of range
      {"\xF4\x90\x80\x80", R + R + R + R},       // past U+10FFFF
      {"\xF5\x80", R + R},
      {"\xC3(", R + "("},
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lossy(in), out) << in;
}

// Padding spaces, tabs, no-break space (C2 A0), ideographic space (E3 80 80) and control
// characters with White_Space go from the ends. Inner spaces stay, and a replacement character at
// the end is kept.
TEST(TokenLabel, DropsPaddingAndWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"Name                            ", "Name"},
      {"  Lead\t                         ", "Lead"},
      {"Two  words                      ", "Two  words"},
      {"\xC2\xA0" "Nbsp\xE3\x80\x80                       ", "Nbsp"},
      {"\n\x0B\x0C\rCtl\xC2\x85", "Ctl"},  // U+0085 NEL is White_Space
      {"                                ", ""},
      {"ExactlyThirtyTwoBytesLongLabel!!", "ExactlyThirtyTwoBytesLongLabel!!"},
      {"Bad\xFF                            ", "Bad" + R},
      {"Cut\xE2\x82", "Cut" + R},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(label(in), out) << in;
}

// U+2003 and U+2028 are trimmed at the ends, the inner space stays, and an empty string stays
// empty.
TEST(TrimWhiteSpace, KeepsInnerSpaceAndOtherCharacters) {
  EXPECT_EQ(nerio::trim_white_space(" \xE2\x80\x83 x y \xE2\x80\xA8"), "x y");
  EXPECT_EQ(nerio::trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x") << "U+200B is not White_Space";
  EXPECT_EQ(nerio::trim_white_space(""), "");
}

}  // namespace
