/*
 * Classifies a page address as internal or remote for the access check; a text that does not parse
 * is remote with no URL.
 */
#include "shell/acl/page_origin.h"

namespace shell::acl {
namespace {

// Only the registered name is folded to lowercase; the URL's scheme is compared as it stands.
bool same_scheme(std::string_view registered, std::string_view lower_scheme) {
  if (registered.size() != lower_scheme.size()) return false;
  for (std::size_t i = 0; i < registered.size(); ++i) {
    char c = registered[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_scheme[i]) return false;
  }
  return true;
}

}  // namespace

PageOrigin page_origin_from_url(std::string_view text, std::span<const std::string> custom_schemes,
                                bool internal_served) {
  std::optional<Url> url = parse_url(text);
  if (!url) return PageOrigin::remote(std::nullopt);
  if (url->scheme == internal_scheme) {
    // The internal scheme counts only at its own host, even if it is also
    // listed among the registered schemes.
    if (internal_served && url->has_authority && url->host == internal_host) return PageOrigin::internal();
    return PageOrigin::remote(std::move(url));
  }
  if (!is_special_scheme(url->scheme)) {
    for (const std::string& scheme : custom_schemes)
      if (same_scheme(scheme, url->scheme)) return PageOrigin::internal();
  }
  return PageOrigin::remote(std::move(url));
}

}  // namespace shell::acl
