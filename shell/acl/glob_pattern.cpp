/*
 * Compiles a glob text into a flat token list and matches texts against it code point by code
 * point. A set's ranges are kept in one side vector and addressed by index. Pattern and text go
 * through the same UTF-8 decoder, so a stray byte in the pattern matches the same stray byte in
 * the text. Each compile bumps the process-wide compile count.
 */
#include "shell/acl/glob_pattern.h"

#include "shell/acl/compile_stats.h"

namespace shell::acl {

// Requires pos < text.size(). Overlong forms, surrogates and values above U+10FFFF count as
// invalid: C0 80 decodes to 0, below the minimum 0x80, so it yields 0xDCC0 with length 1.
detail::Decoded detail::decode_utf8(std::string_view text, std::size_t pos) noexcept {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  const Decoded invalid{0xDC00u + lead, 1};  // a lone surrogate: never decoded from valid UTF-8
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t ch = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) { length = 2; ch = lead & 0x1F; min = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; ch = lead & 0x0F; min = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; ch = lead & 0x07; min = 0x10000; }
  else return invalid;
  if (pos + length > text.size()) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return invalid;
    ch = (ch << 6) | (byte(pos + i) & 0x3F);
  }
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return invalid;
  return {ch, length};
}

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
  detail::count_compilation();
  GlobPattern pattern;
  pattern.text_ = std::string(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto [ch, length] = detail::decode_utf8(text, pos);
    pos += length;
    Token token;
    if (ch == '*') {
      token.kind = Token::Kind::any_run;
    } else if (ch == '?') {
      token.kind = Token::Kind::any_one;
    } else if (ch == '[') {
      token.kind = Token::Kind::set;
      token.first_range = static_cast<std::uint32_t>(pattern.ranges_.size());
      // A '!' right after '[' negates the set; the first-member flag below lets a ']' right after
      // '[' or '[!' be a member, so "[]]" matches only ']'.
      if (pos < text.size() && text[pos] == '!') {
        token.negated = true;
        ++pos;
      }
      bool first = true;
      bool closed = false;
      while (pos < text.size()) {
        auto [lo, lo_len] = detail::decode_utf8(text, pos);
        if (lo == ']' && !first) {
          pos += lo_len;
          closed = true;
          break;
        }
        first = false;
        pos += lo_len;
        char32_t hi = lo;
        // "a-z" is a range; a "-" before the closing "]" is a member.
        if (pos + 1 < text.size() && text[pos] == '-' && text[pos + 1] != ']') {
          auto [end, end_len] = detail::decode_utf8(text, pos + 1);
          hi = end;
          pos += 1 + end_len;
          // "[z-a]" is refused rather than read as an empty set.
          if (hi < lo) return std::unexpected("glob pattern \"" + pattern.text_ + "\": range out of order");
        }
        pattern.ranges_.push_back({lo, hi});
      }
      // Running off the end, as in "[a-", leaves the set unclosed.
      if (!closed) return std::unexpected("glob pattern \"" + pattern.text_ + "\": unclosed \"[\"");
      token.range_count = static_cast<std::uint32_t>(pattern.ranges_.size()) - token.first_range;
    } else {
      token.kind = Token::Kind::literal;
      token.ch = ch;
    }
    pattern.tokens_.push_back(token);
  }
  return pattern;
}

bool GlobPattern::token_matches(const Token& token, char32_t ch) const noexcept {
  switch (token.kind) {
    case Token::Kind::literal: return token.ch == ch;
    case Token::Kind::any_one: return true;
    // matches handles '*' itself before calling here, so this branch never decides a match.
    case Token::Kind::any_run: return false;
    case Token::Kind::set: {
      bool in = false;
      for (std::uint32_t i = 0; i < token.range_count && !in; ++i) {
        const Range& r = ranges_[token.first_range + i];
        in = ch >= r.first && ch <= r.last;
      }
      return in != token.negated;
    }
  }
  return false;
}

// Every token but "*" consumes exactly one character, so retrying from the
// most recent "*" is enough: the match is linear in practice and never recurses.
bool GlobPattern::matches(std::string_view text) const noexcept {
  // For pattern "a*b" and text "axb": 'a' matches, and '*' records star_pos 1. 'x' then fails
  // against 'b', so the star takes 'x' and matching resumes at pos 2. There 'b' matches, and all
  // three tokens are used.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t t = 0;
  std::size_t pos = 0;
  std::size_t star_token = none;
  std::size_t star_pos = 0;
  while (pos < text.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) {
      star_token = t++;
      star_pos = pos;
      continue;
    }
    auto [ch, length] = detail::decode_utf8(text, pos);
    if (t < tokens_.size() && token_matches(tokens_[t], ch)) {
      ++t;
      pos += length;
      continue;
    }
    if (star_token == none) return false;
    // Let the last "*" swallow one more character and try again after it.
    star_pos += detail::decode_utf8(text, star_pos).length;
    pos = star_pos;
    t = star_token + 1;
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) ++t;
  return t == tokens_.size();
}

}  // namespace shell::acl
