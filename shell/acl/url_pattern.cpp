/*
 * Compiles a URL pattern string into eight parts, each either literal text with "*" wildcards or
 * any value, and matches a parsed Url part by part. compile splits off the scheme, authority,
 * path, query and fragment, refuses group and escape syntax, and normalises scheme, host and port
 * as parse_url does, so both sides compare like with like. Each compile call is counted through
 * detail::count_compilation.
 */
#include "shell/acl/url_pattern.h"

#include "shell/acl/compile_stats.h"

namespace shell::acl {
namespace {

// Any of these in the host, path, query or fragment makes compile fail; the scheme and port have
// their own narrower character checks.
constexpr std::string_view group_syntax = ":(){}+\\";  // what this reader does not support

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_any_of(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

// "*" only: literal runs between wildcards, matched left to right, retrying
// from the last wildcard on a mismatch.
bool star_match(std::string_view pattern, std::string_view value) noexcept {
  // none marks that no "*" has been seen yet, so a mismatch before the first wildcard fails
  // outright.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t p = 0, v = 0, star = none, star_v = 0;
  while (v < value.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_v = v;
    } else if (p < pattern.size() && pattern[p] == value[v]) {
      ++p;
      ++v;
    } else if (star != none) {
      // Backtrack: the last "*" absorbs one more value character and the pattern resumes just
      // after it. Example: "a*c" against "abxc": the star takes b, then x, before c matches the
      // last character.
      p = star + 1;
      v = ++star_v;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

}  // namespace

bool UrlPattern::Part::matches(std::string_view value) const noexcept {
  // any is set only when the part's text is exactly "*", and then no comparison runs.
  return any || star_match(text, value);
}

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view text) {
  detail::count_compilation();
  UrlPattern pattern;
  pattern.text_ = std::string(text);
  auto fail = [&](std::string_view why) {
    return std::unexpected("URL pattern \"" + pattern.text_ + "\": " + std::string(why));
  };
  auto set = [](Part& part, std::string_view value) {
    part.text = std::string(value);
    part.any = value == "*";
  };

  std::size_t colon = text.find(':');
  // The scheme must be non-empty and followed by "//"; "http:host" and a bare "host" are refused.
  if (colon == std::string_view::npos || colon == 0 || text.substr(colon + 1, 2) != "//") {
    return fail("expected \"scheme://host\"");
  }
  std::string_view scheme = text.substr(0, colon);
  for (char c : scheme) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.' || c == '*';
    if (!ok) return fail("unsupported scheme");
  }
  std::string_view rest = text.substr(colon + 3);
  // Unlike parse_url, "\" does not end the authority here; it stays in the host and group_syntax
  // then refuses it.
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);

  if (authority.find('@') != std::string_view::npos) return fail("user info is not supported");
  if (!authority.empty() && authority.front() == '[') return fail("IPv6 hosts are not supported");
  std::size_t port_colon = authority.find(':');
  std::string_view host = authority.substr(0, port_colon);
  std::string_view port = port_colon == std::string_view::npos ? std::string_view() : authority.substr(port_colon + 1);
  if (host.empty()) return fail("empty host");
  if (has_any_of(host, group_syntax) || has_any_of(host, " %<>[]^|")) return fail("unsupported host");
  // An empty port stays an empty literal, so it matches only a URL with no port or the scheme's
  // default port.
  for (char c : port)
    if (!(c >= '0' && c <= '9') && c != '*') return fail("unsupported port");

  std::size_t hash = rest.find('#');
  std::string_view fragment = hash == std::string_view::npos ? std::string_view() : rest.substr(hash + 1);
  rest = rest.substr(0, hash);
  std::size_t question = rest.find('?');
  std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  std::string_view path = rest.substr(0, question);
  for (std::string_view part : {path, query, fragment})
    if (has_any_of(part, group_syntax)) return fail("groups, modifiers and escapes are not supported");

  const std::string scheme_text = lowered(scheme);
  std::string port_text(port);
  if (port_text.find('*') == std::string::npos) {
    while (port_text.size() > 1 && port_text[0] == '0') port_text.erase(0, 1);
    unsigned long number = 0;
    for (char c : port_text) number = number * 10 + static_cast<unsigned long>(c - '0');
    if (port_text.size() > 5 || number > 65535) return fail("port out of range");
    if (port_text == default_port(scheme_text)) port_text.clear();
  }

  set(pattern.scheme_, scheme_text);
  set(pattern.username_, "*");
  set(pattern.password_, "*");
  set(pattern.host_, lowered(host));
  set(pattern.port_, port_text);
  set(pattern.path_, path.empty() || path == "/" ? "*" : path);
  set(pattern.query_, query.empty() ? "*" : query);
  set(pattern.fragment_, fragment.empty() ? "*" : fragment);
  return pattern;
}

bool UrlPattern::matches(const Url& url) const noexcept {
  // Every part must match; compile sets username and password to "*", so user info in the page URL
  // never changes the result.
  return scheme_.matches(url.scheme) && host_.matches(url.host) && port_.matches(url.port) &&
         username_.matches(url.username) && password_.matches(url.password) &&
         path_.matches(url.path) && query_.matches(url.query) && fragment_.matches(url.fragment);
}

bool UrlPattern::same_pattern(const UrlPattern& o) const noexcept {
  // Compares the normalised parts, not text_, so two spellings of one pattern compare equal.
  return scheme_ == o.scheme_ && username_ == o.username_ && password_ == o.password_ &&
         host_ == o.host_ && port_ == o.port_ && path_ == o.path_ && query_ == o.query_ &&
         fragment_ == o.fragment_;
}

}  // namespace shell::acl
