/*
 * Names a MIME type for content. sniff_mime_type tries fixed binary prefixes, then the HTML
 * patterns, an XML declaration and a shebang. mime_type_by_suffix maps the last path suffix
 * through a fixed table, and mime_type_for prefers a non-empty sniffed type over the suffix.
 */
#include "shell/assets/mime.h"

#include <array>
#include <utility>

namespace shell {
namespace {

using namespace std::string_view_literals;

struct Signature {
  std::string_view prefix;
  std::string_view type;
};

// Binary formats, matched byte for byte at the start of the content. Beyond
// the formats of the web client, a few common ones whose magic no text file
// starts with.
constexpr std::array binary_signatures{
    Signature{"\x89PNG"sv, "image/png"},
    Signature{"\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{"\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
    Signature{"ID3"sv, "audio/mpeg"},
    Signature{"\xFF\xFB"sv, "audio/mpeg"},
    Signature{"GIF87a"sv, "image/gif"},
    Signature{"GIF89a"sv, "image/gif"},
    Signature{"\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{"%PDF-"sv, "application/pdf"},
    Signature{"wOFF"sv, "application/font-woff"},
    Signature{"wOF2"sv, "application/font-woff"},
    Signature{"\x00" "asm"sv, "application/wasm"},
    Signature{"\x1F\x8B\x08"sv, "application/gzip"},
};

// The HTML patterns of the WHATWG MIME Sniffing table for resources of unknown type.
constexpr std::array html_patterns{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,
    "<DIV"sv,           "<FONT"sv, "<TABLE"sv, "<A"sv,     "<STYLE"sv,  "<TITLE"sv,
    "<B"sv,             "<BODY"sv, "<BR"sv,    "<P"sv,     "<!--"sv,
};

constexpr std::array byte_order_marks{"\xEF\xBB\xBF"sv, "\xFE\xFF"sv, "\xFF\xFE"sv};

constexpr std::array suffix_types{
    std::pair{"js"sv, "text/javascript"sv},     std::pair{"mjs"sv, "text/javascript"sv},
    std::pair{"css"sv, "text/css"sv},           std::pair{"less"sv, "text/css"sv},
    std::pair{"sass"sv, "text/css"sv},          std::pair{"styl"sv, "text/css"sv},
    std::pair{"csv"sv, "text/csv"sv},           std::pair{"html"sv, "text/html"sv},
    std::pair{"ico"sv, "image/vnd.microsoft.icon"sv},
    std::pair{"json"sv, "application/json"sv},  std::pair{"jsonld"sv, "application/ld+json"sv},
    std::pair{"mp4"sv, "video/mp4"sv},          std::pair{"bin"sv, "application/octet-stream"sv},
    std::pair{"rtf"sv, "application/rtf"sv},    std::pair{"svg"sv, "image/svg+xml"sv},
    std::pair{"txt"sv, "text/plain"sv},
};

// Only ASCII a to z change; every other byte, including those at or above 0x80, passes through as
// it is.
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Case-insensitive for ASCII letters; `pattern` is upper case.
bool starts_with_nocase(std::string_view text, std::string_view pattern) {
  if (text.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Only the text side is folded, so a pattern holding a lower-case letter would never match.
    if (ascii_upper(text[i]) != pattern[i]) return false;
  }
  return true;
}

std::string_view skip_whitespace(std::string_view text) {
  const std::size_t start = text.find_first_not_of("\x09\x0A\x0C\x0D\x20"sv);
  // Content that is empty or all whitespace gives an empty view, which no pattern matches.
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

bool is_html(std::string_view content) {
  const std::string_view text = skip_whitespace(content);
  for (std::string_view pattern : html_patterns) {
    // A pattern must be followed by a space or '>', and content ending right after it fails.
    // "<BODY>" fails "<B" because the next byte is 'O', then matches "<BODY".
    if (starts_with_nocase(text, pattern) && text.size() > pattern.size()) {
      const char next = text[pattern.size()];
      if (next == ' ' || next == '>') return true;
    }
  }
  return false;
}

bool is_xml(std::string_view content) {
  std::string_view text = skip_whitespace(content);
  // Whitespace is skipped before at most one byte-order mark, not after it, so a mark followed by
  // spaces and then "<?xml" is not XML.
  for (std::string_view bom : byte_order_marks) {
    if (text.starts_with(bom)) {
      text.remove_prefix(bom.size());
      break;
    }
  }
  return starts_with_nocase(text, "<?XML");
}

}  // namespace

std::string_view sniff_mime_type(std::string_view content) {
  // Binary prefixes are compared exactly and in table order, before any text check, on the content
  // as given without skipping whitespace.
  for (const Signature& s : binary_signatures) {
    if (content.starts_with(s.prefix)) return s.type;
  }
  if (is_html(content)) return "text/html";
  if (is_xml(content)) return "text/xml";
  // A bare two-byte "#!" is not enough; at least one more byte must follow.
  if (content.size() >= 3 && content.starts_with("#!")) return "text/x-shellscript";
  return {};
}

std::string_view mime_type_by_suffix(std::string_view p) {
  const std::size_t dot = p.rfind('.');
  // With no dot the whole path is the suffix. The match is case-sensitive, so "a.JS" falls through
  // to the text/html default.
  const std::string_view suffix = dot == std::string_view::npos ? p : p.substr(dot + 1);
  for (const auto& [name, type] : suffix_types) {
    if (suffix == name) return type;
  }
  return "text/html";
}

std::string_view mime_type_for(std::string_view content, std::string_view p) {
  // An .svg path is never sniffed, so it always gets the suffix's image/svg+xml.
  if (!p.ends_with(".svg")) {
    const std::string_view sniffed = sniff_mime_type(content);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return mime_type_by_suffix(p);
}

}  // namespace shell
