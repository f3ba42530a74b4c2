/*
 * Applies the HTTP/1.x header rules as pure functions over header values. ASCII case folding,
 * trimming and a separator splitter feed the Connection, Expect, TE and Transfer-Encoding checks,
 * and choose_framing combines the version with the TE preference. No state is shared between
 * calls; each function reads only its arguments.
 */
#include "shell/http/rules.h"

#include <algorithm>
#include <optional>

namespace shell::http {
namespace {

// Only ASCII A to Z is folded; any other byte, including UTF-8, compares as it is.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Gives an empty view when s holds only spaces and tabs; "  gzip\t" gives "gzip" (first 2, last
// non-space 5, length 4).
std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Calls f on every trimmed, non-empty piece of text between separators.
template <class F>
void for_each_piece(std::string_view text, char separator, F&& f) {
  // An empty text yields no piece, and "a,,b" yields "a" and "b" because the empty middle piece is
  // skipped.
  while (true) {
    const auto end = text.find(separator);
    if (const auto piece = trim(text.substr(0, end)); !piece.empty()) f(piece);
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// A q-value in thousandths ("1" -> 1000, "0.5" -> 500); nothing when malformed.
std::optional<int> parse_qvalue(std::string_view q) {
  // Only "0" or "1" may lead, and the length cap of 5 allows at most three decimals.
  if (q.empty() || (q[0] != '0' && q[0] != '1')) return std::nullopt;
  int value = (q[0] - '0') * 1000;
  if (q.size() == 1) return value;
  if (q[1] != '.' || q.size() > 5) return std::nullopt;
  int scale = 100;
  for (char c : q.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    // "0.25" gives 2*100 + 5*10 = 250; "1.001" gives 1001, rejected below; "1." gives 1000.
    value += (c - '0') * scale;
    scale /= 10;
  }
  return value <= 1000 ? std::optional<int>(value) : std::nullopt;
}

struct Coding {
  std::string_view name;
  int quality = 1000;
};

// "gzip;q=0.5" -> {"gzip", 500}; nothing when its q-value is malformed.
std::optional<Coding> parse_coding(std::string_view element) {
  const auto semicolon = element.find(';');
  // With no semicolon, substr(0, npos) takes the whole element as the name.
  Coding coding{trim(element.substr(0, semicolon))};
  if (semicolon == std::string_view::npos) return coding;
  bool valid = true;
  for_each_piece(element.substr(semicolon + 1), ';', [&](std::string_view param) {
    const auto equals = param.find('=');
    // Parameters without '=' or not named q (any case) are ignored.
    if (equals == std::string_view::npos || !equals_ignoring_case(trim(param.substr(0, equals)), "q")) return;
    const auto q = parse_qvalue(trim(param.substr(equals + 1)));
    // One malformed q makes the whole coding invalid even if another q parses; among well-formed
    // ones the last wins.
    valid = valid && q.has_value();
    if (q) coding.quality = *q;
  });
  return valid ? std::optional<Coding>(coding) : std::nullopt;
}

}  // namespace

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (equals_ignoring_case(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

bool keeps_alive(unsigned version, std::span<const std::string_view> connection_values) {
  const auto any_contains = [&](std::string_view word) {
    return std::ranges::any_of(connection_values,
                               [&](std::string_view v) { return contains_ignoring_case(v, word); });
  };
  // Close and upgrade win over keep-alive, and matching is by substring, so "keep-alive, Upgrade"
  // closes.
  if (any_contains("close") || any_contains("upgrade")) return false;
  // 11 and up is HTTP/1.1, which stays open by default.
  return version >= 11 || any_contains("keep-alive");
}

Expectation expectation(std::span<const std::string_view> expect_values) {
  auto result = Expectation::none;
  // With no values the result stays none; one value with a foreign element makes the whole request
  // unsupported, whatever its position.
  for (const auto value : expect_values) {
    bool any = false;
    bool supported = true;
    for_each_piece(value, ',', [&](std::string_view element) {
      any = true;
      supported = supported && equals_ignoring_case(element, "100-continue");
    });
    // An empty Expect asks for something we cannot meet either.
    if (!any || !supported) return Expectation::unsupported;
    result = Expectation::continue_100;
  }
  return result;
}

TransferPreference transfer_preference(std::span<const std::string_view> te_values) {
  auto best = TransferPreference::none;
  int best_quality = 0;  // q=0 is never chosen
  for (const auto value : te_values) {
    for_each_piece(value, ',', [&](std::string_view element) {
      const auto coding = parse_coding(element);
      // Only a strictly higher q replaces the current pick, so "identity;q=0.5, chunked;q=0.5"
      // gives identity, and a q of 0 never beats the starting 0.
      if (!coding || coding->quality <= best_quality) return;
      if (equals_ignoring_case(coding->name, "chunked")) {
        best = TransferPreference::chunked;
      } else if (equals_ignoring_case(coding->name, "identity")) {
        best = TransferPreference::identity;
      } else {
        // Unknown codings leave best_quality as it was, so they never hide a later known one.
        return;  // a coding the layer cannot produce, or "trailers"
      }
      best_quality = coding->quality;
    });
  }
  return best;
}

bool is_plain_chunked(std::span<const std::string_view> transfer_encoding_values) {
  // Two values, or one like "chunked;x=1", fail, since the whole trimmed value is compared.
  return transfer_encoding_values.size() == 1 && equals_ignoring_case(trim(transfer_encoding_values[0]), "chunked");
}

Framing choose_framing(unsigned version, TransferPreference preference, std::size_t body_size) {
  if (version <= 10) return Framing::content_length;
  switch (preference) {
    case TransferPreference::chunked: return Framing::chunked;
    case TransferPreference::identity: return Framing::content_length;
    case TransferPreference::none: break;
  }
  // With no preference, a body of 32768 bytes is chunked and one of 32767 gets Content-Length.
  return body_size >= chunked_threshold ? Framing::chunked : Framing::content_length;
}

}  // namespace shell::http
