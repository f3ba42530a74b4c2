/*
 * Parses JSON text into Json with a recursive reader that stops at a depth limit and records the
 * first error with its byte offset. read_document reads one value and allows only whitespace after
 * it; read_value dispatches on the first character to the object, array, string, literal and
 * number readers, each advancing the shared cursor p_. Strings are checked as strict UTF-8 and
 * escapes are decoded to UTF-8; integers stay 64-bit integers where they fit.
 */
#include "shell/ipc/call_json.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace shell::ipc {
namespace {

class Reader {
 public:
  Reader(std::string_view text, std::size_t max_depth) : p_(text.data()), end_(text.data() + text.size()), begin_(p_), max_depth_(max_depth) {}

  std::expected<Json, CallJsonError> read_document() {
    Json value;
    skip_space();
    if (!read_value(value, 0)) return std::unexpected(std::move(error_));
    skip_space();
    if (p_ != end_) {
      fail("unexpected text after the value");
      return std::unexpected(std::move(error_));
    }
    return value;
  }

 private:
  // Only the first message is kept, since callers unwind through further fail calls after an
  // error; the offset counts from the start of the text.
  bool fail(std::string what) {
    if (error_.text.empty()) error_.text = "parse error at byte " + std::to_string(p_ - begin_) + ": " + std::move(what);
    return false;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return fail("invalid literal");
    p_ += word.size();
    return true;
  }

  // depth counts the containers around the value: a top-level scalar is at 0, the outermost object
  // or array at 1.
  bool read_value(Json& out, std::size_t depth) {
    if (p_ == end_) return fail("unexpected end of text");
    switch (*p_) {
      case '{': return read_object(out, depth + 1);
      case '[': return read_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!read_string(s)) return false;
        out = std::move(s);
        return true;
      }
      // out is set before the literal is checked; on failure the error makes every caller drop it.
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      // Anything not matched above, such as a stray '}' or a letter, reaches read_number and fails
      // there as an invalid value.
      default: return read_number(out);
    }
  }

  bool enter(std::size_t depth) {
    // With max_depth 2, "[[1]]" passes at depth 2 and "[[[1]]]" fails at depth 3, setting too_deep
    // so callers can tell this from malformed text.
    if (depth <= max_depth_) return true;
    error_.too_deep = true;
    return fail("nested deeper than " + std::to_string(max_depth_) + " levels");
  }

  bool read_object(Json& out, std::size_t depth) {
    if (!enter(depth)) return false;
    ++p_;
    out = Json::object();
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      // After a comma a '}' fails here, so a trailing comma in an object is rejected.
      if (p_ == end_ || *p_ != '"') return fail("expected a member name");
      std::string key;
      if (!read_string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return fail("expected ':'");
      ++p_;
      skip_space();
      Json value;
      if (!read_value(value, depth)) return false;
      out[std::move(key)] = std::move(value);  // a repeated key: the last value, at the first place
      skip_space();
      if (p_ == end_) return fail("unexpected end of text in an object");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  bool read_array(Json& out, std::size_t depth) {
    if (!enter(depth)) return false;
    ++p_;
    out = Json::array();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      Json value;
      // A ']' right after a comma reaches read_value and fails, so trailing commas in arrays are
      // rejected too.
      if (!read_value(value, depth)) return false;
      out.push_back(std::move(value));
      skip_space();
      if (p_ == end_) return fail("unexpected end of text in an array");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  // Printable ASCII other than quote and backslash is copied in runs; control bytes, escapes and
  // bytes from 0x80 up are handled one at a time.
  static bool plain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_hex4(std::uint32_t& unit) {
    if (end_ - p_ < 4) return fail("incomplete \\u escape");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(p_[i]);
      if (h < 0) return fail("invalid \\u escape");
      unit = unit * 16 + static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  static void append_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One UTF-8 sequence of a string (RFC 3629: no overlong forms, no surrogates, nothing
  // past U+10FFFF), copied as it is.
  bool read_utf8(std::string& s) {
    // read_string calls this only with p_ before end_, so u[0] exists; cont checks every later
    // index against left.
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
      return i < left && u[i] >= lo && u[i] <= hi;
    };
    std::size_t n = 0;
    // Lead bytes C0, C1 and F5 up are never accepted, and the narrowed second-byte ranges after
    // E0, ED, F0 and F4 reject overlong forms, surrogates and code points past U+10FFFF; ED A0 80
    // fails because A0 exceeds 9F.
    if (u[0] >= 0xC2 && u[0] <= 0xDF) n = cont(1) ? 2 : 0;
    else if (u[0] == 0xE0) n = cont(1, 0xA0) && cont(2) ? 3 : 0;
    else if ((u[0] >= 0xE1 && u[0] <= 0xEC) || u[0] == 0xEE || u[0] == 0xEF) n = cont(1) && cont(2) ? 3 : 0;
    else if (u[0] == 0xED) n = cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    else if (u[0] == 0xF0) n = cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    else if (u[0] >= 0xF1 && u[0] <= 0xF3) n = cont(1) && cont(2) && cont(3) ? 4 : 0;
    else if (u[0] == 0xF4) n = cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    if (n == 0) return fail("invalid UTF-8 in a string");
    s.append(p_, n);
    p_ += n;
    return true;
  }

  bool read_escape(std::string& s) {
    ++p_;  // the backslash
    if (p_ == end_) return fail("incomplete escape");
    const char c = *p_++;
    switch (c) {
      case '"': s += '"'; return true;
      case '\\': s += '\\'; return true;
      case '/': s += '/'; return true;
      case 'b': s += '\b'; return true;
      case 'f': s += '\f'; return true;
      case 'n': s += '\n'; return true;
      case 'r': s += '\r'; return true;
      case 't': s += '\t'; return true;
      case 'u': break;
      default: return fail("invalid escape");
    }
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    // A low surrogate on its own is rejected.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
        return fail("surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
      p_ += 2;
      if (!read_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(s, unit);
    return true;
  }

  bool read_string(std::string& s) {
    ++p_;  // the opening quote
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && plain(static_cast<unsigned char>(*p_))) ++p_;
      s.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return fail("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!read_escape(s)) return false;
      } else if (c < 0x20) {
        // Raw bytes below 0x20 must arrive escaped.
        return fail("a control character in a string");
      } else if (!read_utf8(s)) {
        return false;
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool read_number(Json& out) {
    const char* start = p_;
    bool negative = false, integer = true;
    if (p_ != end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_ || !digit(*p_)) return fail("invalid value");
    // A leading zero takes no more digits, so "01" reads 0 and then fails on the '1' that follows.
    if (*p_ == '0') ++p_;
    else while (p_ != end_ && digit(*p_)) ++p_;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return fail("invalid number: a digit must follow the decimal point");
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return fail("invalid number: a digit must follow the exponent");
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (integer) {
      if (negative) {
        std::int64_t v = 0;
        // from_chars takes the leading '-' for the signed type; "-0" gives the integer 0.
        if (auto [stop, ec] = std::from_chars(start, p_, v); ec == std::errc() && stop == p_) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        // 18446744073709551615 fits; one more overflows and falls through to the double path.
        if (auto [stop, ec] = std::from_chars(start, p_, v); ec == std::errc() && stop == p_) {
          out = v;
          return true;
        }
      }
    }
    // A fraction, an exponent, or an integer too large for 64 bits: a double, as the
    // general reader makes it (out of range: an infinity it cannot hold).
    double d = 0;
    auto [stop, ec] = std::from_chars(start, p_, d);
    if (stop != p_ || (ec != std::errc() && ec != std::errc::result_out_of_range)) return fail("invalid number");
    if (ec == std::errc::result_out_of_range) return fail("number out of range");
    out = d;
    return true;
  }

  const char* p_;
  const char* end_;
  // Start of the text, kept only to report error offsets.
  const char* begin_;
  std::size_t max_depth_;
  // Set by the first fail; too_deep is set only by enter.
  CallJsonError error_;
};

}  // namespace

// Each call uses a fresh Reader, so nothing carries over between documents.
std::expected<Json, CallJsonError> read_call_json(std::string_view text, std::size_t max_depth) {
  return Reader(text, max_depth).read_document();
}

}  // namespace shell::ipc
