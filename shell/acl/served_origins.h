#pragma once
// Page origins whose trust rests on who serves them: the program's own
// loopback server. Any other program listening at such an origin (when this
// process could not bind the port, or on the IPv6 loopback that the name
// localhost also reaches) would otherwise get every grant made to it. So a
// page at one of these origins is trusted only while `held` says this
// process's server holds the port; with no `held` given, never.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/page_origin.h"
#include "shell/acl/url_pattern.h"

namespace shell::acl {

class ServedOrigins {
 public:
  ServedOrigins() = default;  // no such origins: every page is judged by its grants alone

  static std::expected<ServedOrigins, std::string> compile(std::span<const std::string_view> patterns,
                                                           std::function<bool()> held);

  // False for a remote page at one of these origins while the server does not
  // hold it; true for every other page. `held` is called at most once, and
  // only for such a page; it must be a cheap, non-blocking read that is safe
  // from any thread (the server's hold flag).
  bool trusted(const PageOrigin& page) const;

 private:
  std::vector<UrlPattern> patterns_;
  std::function<bool()> held_;
};

}  // namespace shell::acl
