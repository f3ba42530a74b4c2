#pragma once
// Glob patterns for window and web-view labels and for the opener's URL rules.
//
// "*" matches any run of characters, "?" one character, "[...]" one character
// of a set ("a-z" ranges, "[!...]" negation, a "]" right after "[" or "[!" is a
// member). Everything else is literal; there is no escape character. A pattern
// matches the whole text, case-sensitively, character by character (UTF-8).
// Compiled once; matching neither allocates nor re-reads the pattern text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace shell::acl {

class GlobPattern {
 public:
  static std::expected<GlobPattern, std::string> compile(std::string_view text);

  bool matches(std::string_view text) const noexcept;
  const std::string& text() const noexcept { return text_; }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind : std::uint8_t { literal, any_one, any_run, set };
    Kind kind = Kind::literal;
    bool negated = false;
    char32_t ch = 0;                  // the literal
    std::uint32_t first_range = 0;    // the set's ranges in ranges_
    std::uint32_t range_count = 0;
  };

  bool token_matches(const Token& token, char32_t ch) const noexcept;

  std::string text_;
  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

namespace detail {
// The code point at `pos` and its length in bytes. A byte that does not start
// a valid sequence stands for itself (as a code point no valid text yields).
struct Decoded {
  char32_t ch;
  std::size_t length;
};
Decoded decode_utf8(std::string_view text, std::size_t pos) noexcept;
}  // namespace detail

}  // namespace shell::acl
