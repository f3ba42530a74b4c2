#pragma once
// A small URL parser for the page addresses and Origin headers that the access
// check sees: http, https and custom-scheme URLs.
//
// It normalises what the patterns compare (scheme and host in lower case, the
// scheme's default port dropped, the port in plain decimal) and refuses what it
// cannot read with certainty rather than guessing: control characters or
// spaces, percent-escapes or non-ASCII in a host, a special scheme without "//",
// and host names that end in a number but are not a plain dotted IPv4 address.
// A refused URL matches no pattern.

#include <optional>
#include <string>
#include <string_view>

namespace shell::acl {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;
  std::string password;
  std::string host;      // lower case; an IPv6 literal keeps its brackets
  std::string port;      // decimal, empty when absent or the scheme's default
  std::string path;      // "/" at least, for the special schemes
  std::string query;     // without "?"
  std::string fragment;  // without "#"
  bool has_authority = false;
};

std::optional<Url> parse_url(std::string_view text);

// http, https, ws, wss, ftp and file: the schemes with a fixed URL structure.
bool is_special_scheme(std::string_view scheme);

}  // namespace shell::acl
