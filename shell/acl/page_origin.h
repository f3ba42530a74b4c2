#pragma once
// The calling page as the access check sees it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/acl/url.h"

namespace shell::acl {

// The shell serves its own pages at weft://localhost/...
inline constexpr std::string_view internal_scheme = "weft";
inline constexpr std::string_view internal_host = "localhost";

struct PageOrigin {
  enum class Kind : std::uint8_t { internal, remote };
  Kind kind = Kind::remote;
  // The page URL of a remote page; none when it did not parse, and such a
  // page matches no pattern.
  std::optional<Url> url;

  bool is_internal() const noexcept { return kind == Kind::internal; }
  static PageOrigin internal() { return {Kind::internal, std::nullopt}; }
  static PageOrigin remote(std::optional<Url> url) { return {Kind::remote, std::move(url)}; }
};

// A page address, or an Origin header (which parses the same way), as a
// PageOrigin. Internal: the internal scheme at host localhost when the shell
// serves that scheme (`internal_served`), or any other custom scheme in
// `custom_schemes` (those registered with the shell). The special schemes
// (http, https, ...) are never internal, whatever is registered; everything
// else is remote.
PageOrigin page_origin_from_url(std::string_view url, std::span<const std::string> custom_schemes = {},
                                bool internal_served = true);

}  // namespace shell::acl
