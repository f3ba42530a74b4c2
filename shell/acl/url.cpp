#include "shell/acl/url.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace shell::acl {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// The value of a short run of decimal digits.
unsigned long decimal(std::string_view digits) {
  unsigned long n = 0;
  for (char c : digits) n = n * 10 + static_cast<unsigned long>(c - '0');
  return n;
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s)
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Characters that may not stand in a host name (besides controls and space,
// which the whole URL already excludes). "%" is refused too: this parser does
// not decode host escapes, so it does not accept them.
bool forbidden_in_host(char c) {
  static constexpr std::string_view forbidden = "#%/:<>?@[\\]^|";
  return forbidden.find(c) != std::string_view::npos || static_cast<unsigned char>(c) >= 0x80;
}

// A plain dotted IPv4 address: four decimal parts 0..255 without leading zeros.
bool is_dotted_quad(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3 || !all_of(part, is_digit)) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    if (decimal(part) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// The WHATWG host parser reads a name whose last label is a number as
// an IPv4 address in one of several spellings (127.1, 0x7f.0.0.1, a trailing
// dot). Only the canonical spelling is accepted here.
bool host_acceptable_as_ipv4_or_name(std::string_view host) {
  std::string_view trimmed = host;
  if (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  std::size_t dot = trimmed.rfind('.');
  std::string_view last = dot == std::string_view::npos ? trimmed : trimmed.substr(dot + 1);
  bool numeric = !last.empty() && all_of(last, is_digit);
  bool hex = last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
             all_of(last.substr(2), is_hex);
  if (!numeric && !hex) return true;
  return is_dotted_quad(host);
}

std::optional<std::string> parse_host(std::string_view text, bool special) {
  if (!text.empty() && text.front() == '[') {
    if (text.size() < 3 || text.back() != ']') return std::nullopt;
    for (char c : text.substr(1, text.size() - 2))
      if (!is_hex(c) && c != ':' && c != '.') return std::nullopt;
    return lowered(text);
  }
  for (char c : text)
    if (forbidden_in_host(c)) return std::nullopt;
  if (special && !host_acceptable_as_ipv4_or_name(text)) return std::nullopt;
  return lowered(text);
}

std::optional<std::string> parse_port(std::string_view text, std::string_view scheme) {
  if (text.empty()) return std::string();
  if (!all_of(text, is_digit)) return std::nullopt;
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  if (text.size() > 5) return std::nullopt;
  if (decimal(text) > 65535) return std::nullopt;
  if (text == default_port(scheme)) return std::string();
  return std::string(text);
}

bool parse_authority(std::string_view authority, Url& url, bool special) {
  std::string_view host_port = authority;
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    std::size_t colon = userinfo.find(':');
    url.username = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) url.password = std::string(userinfo.substr(colon + 1));
  }
  std::string_view host_text = host_port;
  std::string_view port_text;
  std::size_t port_colon = std::string_view::npos;
  if (!host_port.empty() && host_port.front() == '[') {
    std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return false;
    host_text = host_port.substr(0, close + 1);
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port_colon = close + 1;
    }
  } else {
    port_colon = host_port.find(':');
    host_text = host_port.substr(0, port_colon);
  }
  if (port_colon != std::string_view::npos) port_text = host_port.substr(port_colon + 1);

  auto host = parse_host(host_text, special);
  if (!host) return false;
  if (special && url.scheme != "file" && host->empty()) return false;
  auto port = parse_port(port_text, url.scheme);
  if (!port) return false;
  url.host = std::move(*host);
  url.port = std::move(*port);
  return true;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> special = {"http", "https", "ws", "wss", "ftp", "file"};
  for (auto s : special)
    if (s == scheme) return true;
  return false;
}

std::optional<Url> parse_url(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return std::nullopt;
  }
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::nullopt;

  Url url;
  url.scheme = lowered(text.substr(0, colon));
  const bool special = is_special_scheme(url.scheme);
  std::string_view rest = text.substr(colon + 1);

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // The WHATWG parser ends a special URL's authority at "\" as well as "/":
    // "http://a\@b" names host a, not b.
    std::size_t end = rest.find_first_of(special ? "/\\?#" : "/?#");
    if (!parse_authority(rest.substr(0, end), url, special)) return std::nullopt;
    url.has_authority = true;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else if (special) {
    return std::nullopt;  // "http:host" and the like: not a form a page address takes
  }

  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  // A special URL's empty path is "/", and "\\" in its path reads as "/".
  url.path = special && rest.empty() ? std::string(1, '/') : std::string(rest);
  if (special) std::replace(url.path.begin(), url.path.end(), '\\', '/');
  return url;
}

}  // namespace shell::acl
