/*
 * Compiles each pattern once, failing with the first bad pattern's error, and keeps the hold check
 * that trusted consults only for remote pages that match a pattern.
 */
#include "shell/acl/served_origins.h"

namespace shell::acl {

std::expected<ServedOrigins, std::string> ServedOrigins::compile(std::span<const std::string_view> patterns,
                                                                 std::function<bool()> held) {
  ServedOrigins origins;
  for (std::string_view text : patterns) {
    auto pattern = UrlPattern::compile(text);
    if (!pattern) return std::unexpected(pattern.error());
    origins.patterns_.push_back(std::move(*pattern));
  }
  origins.held_ = std::move(held);
  return origins;
}

bool ServedOrigins::trusted(const PageOrigin& page) const {
  if (page.is_internal() || !page.url) return true;
  for (const UrlPattern& pattern : patterns_) {
    // The first matching pattern decides: an empty held_ gives false, otherwise held_'s answer.
    if (pattern.matches(*page.url)) return held_ && held_();
  }
  return true;
}

}  // namespace shell::acl
