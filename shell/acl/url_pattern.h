#pragma once
// URL patterns for the pages that grants cover, read from constructor strings
// of the WHATWG URL Pattern standard.
//
// Only the forms these tables use are supported: "scheme://host[:port][path]
// [?query][#fragment]" where each part is literal text or holds "*" wildcards
// (any run of characters within that part). Named groups, regular expressions,
// modifiers, escapes, user info and IPv6 hosts are refused when compiling, so a
// pattern never means something other than what it reads as.
//
// As the tables require: an empty path, query or fragment and a path of "/"
// become "*"; user name and password are "*"; the scheme and host are lower
// case and a scheme's default port is dropped, as the URL parser does for the
// page URL. Compiled once; matching neither allocates nor parses the pattern.

#include <expected>
#include <string>
#include <string_view>

#include "shell/acl/url.h"

namespace shell::acl {

class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> compile(std::string_view text);

  bool matches(const Url& url) const noexcept;
  // The pattern text as written.
  const std::string& text() const noexcept { return text_; }

  // Same components after normalisation ("http://a:80/" equals "http://a").
  bool same_pattern(const UrlPattern& other) const noexcept;

 private:
  // One URL component: literal text with "*" standing for any run.
  struct Part {
    std::string text;
    bool any = true;
    bool matches(std::string_view value) const noexcept;
    bool operator==(const Part&) const = default;
  };

  std::string text_;
  Part scheme_, username_, password_, host_, port_, path_, query_, fragment_;
};

}  // namespace shell::acl
