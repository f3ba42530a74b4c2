#include <gtest/gtest.h>

#include <string>

#include "shell/assets/percent_decode.h"
#include "shell/assets/utf8.h"

namespace {

using namespace std::string_literals;

struct DecodeCase {
  std::string in;
  std::string out;
};

TEST(PercentDecode, DecodesOnlyEscapesWithTwoHexDigits) {
  const DecodeCase cases[] = {
      {"", ""},
      {"/start", "/start"},
      {"/contracte/%5Bid%5D/page.js", "/contracte/[id]/page.js"},
      {"%5b%5D", "[]"},
      {"/a%2Fb", "/a/b"},
      {"/a%2", "/a%2"},           // among the last two bytes
      {"/a%", "/a%"},
      {"/a%zz", "/a%zz"},
      {"/a%2g%41", "/a%2gA"},     // decoding goes on after a kept "%"
      {"%%41", "%A"},
      {"%2541", "%41"},           // one level only
      {"a+b", "a+b"},
      {"/%00x", "/\0x"s},
      {"/%C8%99", "/\xC8\x99"},
      {"/%FF", "/\xFF"},
      {"#frag%23", "#frag#"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::percent_decode(c.in), c.out) << c.in;
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
  const std::string fffd = "\xEF\xBF\xBD";
  const DecodeCase cases[] = {
      {"plain", "plain"},
      {"ș și ț \xF0\x9F\x98\x80", "ș și ț \xF0\x9F\x98\x80"},
      {"a\x80z", "a" + fffd + "z"},                      // lone continuation byte
      {"a\xE2\x82z", "a" + fffd + "z"},                  // truncated sequence: one replacement
      {"\xE2\x82", fffd},                                // truncated at the end
      {"\xC0\xAF", fffd + fffd},                         // overlong lead byte is never valid
      {"\xE0\x80\x80", fffd + fffd + fffd},              // overlong three-byte form
      {"\xED\xA0\x80", fffd + fffd + fffd},              // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},   // above U+10FFFF
      {"\xF0\x9F\x98", fffd},
      {"\xF0\x9F\x98z", fffd + "z"},
      {"\xFF\xFE", fffd + fffd},
      {"\0"s, "\0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(shell::is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

}  // namespace
