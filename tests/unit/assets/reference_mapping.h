/*
 * The first step strips the query from the target and decodes it. get_real then wraps the plain
 * lookup and rejects any answer other than /index.html whose length equals the root page's,
 * treating it as the root fallback. When that fails, the trimmed path is split into segments, and
 * try_dynamic swaps segments for "_" and retries get_real. Lengths are compared on the served
 * bytes, after lossy repair of HTML.
 */
#pragma once
// The straightforward request-target mapping, kept as the reference that the
// real one must match reply for reply: every lookup decompresses whole values,
// every candidate of the dynamic-route search is built and looked up, nothing
// is cached and nothing is skipped.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/asset_source.h"
#include "shell/assets/mime.h"
#include "shell/assets/percent_decode.h"
#include "shell/assets/utf8.h"

namespace assets_test::reference {

// The served reply: content, repaired if it came from an .html key, and the type sniffed from that
// content.
struct Asset {
  std::string bytes;
  std::string mime_type;
};

// Adds a leading "/" only if missing: "a" becomes "/a", and "/a" stays as it is.
inline std::string key_of(std::string text) { return text.starts_with('/') ? text : "/" + text; }

// The shell's asset lookup.
inline std::optional<Asset> lookup(const shell::AssetSource& source, std::string_view path) {
  // Only one trailing slash is dropped, so "/a//" is looked up as "a/".
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = shell::utf8_lossy(shell::percent_decode(path));
  std::string_view trimmed = decoded;
  if (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  // An empty path, such as "/" after its slash is removed, stands for index.html.
  const std::string p = trimmed.empty() ? std::string("index.html") : std::string(trimmed);
  // The candidates end at the root page, so whenever a root exists any miss returns the root.
  const std::array keys{key_of(p), key_of(p + ".html"), key_of(p + "/index.html"), std::string("/index.html")};
  for (const std::string& key : keys) {
    const auto content = source.lookup(key);
    if (!content) continue;
    Asset asset{std::string(content->begin(), content->end()), {}};
    // Types are sniffed from the repaired bytes with p, not with the key that matched.
    if (key.ends_with(".html")) asset.bytes = shell::utf8_lossy(asset.bytes);
    asset.mime_type = std::string(shell::mime_type_for(asset.bytes, p));
    return asset;
  }
  return std::nullopt;
}

inline std::optional<Asset> get_real(const shell::AssetSource& source, std::string_view path, bool root_exists,
                                     std::size_t root_len) {
  auto found = lookup(source, path);
  if (!found) return std::nullopt;
  // An answer as long as the root is taken to be the root fallback and reported as missing, unless
  // the path asked for /index.html itself or there is no root. This is why /same, padded to the
  // root's length, never resolves.
  if (path == "/index.html" || !root_exists || found->bytes.size() != root_len) return found;
  return std::nullopt;
}

inline std::optional<Asset> try_dynamic(const shell::AssetSource& source, std::span<const std::string> segments,
                                        std::string_view suffix, std::size_t keep, bool root_exists,
                                        std::size_t root_len) {
  const std::size_t n = segments.size();
  // Segment 0 is the empty piece before the leading slash, and keep segments at the end stay
  // fixed, so at least one other segment must be left to replace.
  if (n <= keep + 1) return std::nullopt;
  // m counts the segments that may become "_". With keep 1 the file name stays.
  const std::size_t m = n - keep;
  const auto candidate = [&](std::size_t first, std::size_t last) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += "/";
      out += (i >= first && i <= last) ? std::string("_") : segments[i];
    }
    return out + std::string(suffix);
  };
  // Single segments are replaced from right to left. For "/a/b/c" with keep 0 (n = m = 4), the
  // candidates are "/a/b/_", "/a/_/c" and "/_/b/c".
  for (std::size_t i = m - 1; i >= 1; --i) {
    if (auto found = get_real(source, candidate(i, i), root_exists, root_len)) return found;
  }
  // Then runs ending at segment m - 1 are replaced, starting at s = m - 2 down to 1. For the same
  // path, the candidates are "/a/_/_" and "/_/_/_".
  for (std::size_t s = m - 1; s-- > 1;) {
    if (auto found = get_real(source, candidate(s, m - 1), root_exists, root_len)) return found;
  }
  return std::nullopt;
}

inline std::optional<Asset> resolve_asset(const shell::AssetSource& source, std::string_view raw_target) {
  // The query is cut before decoding, so an escaped "%3F" stays part of the path.
  const std::string_view target = raw_target.substr(0, raw_target.find('?'));
  const std::string path = shell::utf8_lossy(shell::percent_decode(target));
  // The root's served length is measured once and used to filter every later candidate.
  const auto root = lookup(source, "/index.html");
  const bool root_exists = root.has_value();
  const std::size_t root_len = root_exists ? root->bytes.size() : 0;
  // An empty or "/" target returns the root directly, bypassing get_real's length filter.
  if (path.empty() || path == "/") return lookup(source, "/index.html");
  if (auto found = get_real(source, path, root_exists, root_len)) return found;

  std::string trimmed = path;
  while (trimmed.ends_with('/')) trimmed.pop_back();
  // The last segment is the text after the final slash once trailing slashes are trimmed.
  const std::size_t slash = trimmed.rfind('/');
  const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  std::vector<std::string> segments;
  // Empty segments are kept, so "/a//b" splits into "", "a", "" and "b".
  for (std::size_t start = 0;;) {
    const std::size_t next = trimmed.find('/', start);
    segments.push_back(trimmed.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) break;
    start = next + 1;
  }
  // A dot in the last segment marks a file: only the directories before it are swapped. Otherwise
  // the route's own index.html is tried, and then dynamic candidates ending in "/index.html".
  if (last.find('.') != std::string::npos) return try_dynamic(source, segments, "", 1, root_exists, root_len);
  if (auto found = get_real(source, trimmed + "/index.html", root_exists, root_len)) return found;
  return try_dynamic(source, segments, "/index.html", 0, root_exists, root_len);
}

}  // namespace assets_test::reference
