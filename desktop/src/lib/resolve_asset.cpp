#include "desktop/src/lib/resolve_asset.h"

#include <string>
#include <vector>

#include "shell/assets/percent_decode.h"
#include "shell/assets/utf8.h"

namespace nerio {
namespace {

constexpr std::string_view root_key = "/index.html";

// Splits at every "/", keeping empty pieces ("/a" gives "", "a").
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// The segments with those in [first, last] replaced by "_", joined, plus suffix.
std::string candidate(std::span<const std::string_view> segments, std::size_t first, std::size_t last,
                      std::string_view suffix) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(i >= first && i <= last ? std::string_view("_") : segments[i]);
  }
  out.append(suffix);
  return out;
}

}  // namespace

std::optional<shell::ResolvedAsset> get_real(const shell::AssetLookup& lookup, std::string_view path,
                                             bool root_exists, std::size_t root_len) {
  auto found = lookup.get(path);
  if (!found) return std::nullopt;
  if (path == root_key || !root_exists || found->bytes.size() != root_len) return found;
  return std::nullopt;
}

std::optional<shell::ResolvedAsset> try_dynamic(const shell::AssetLookup& lookup,
                                                std::span<const std::string_view> segments,
                                                std::string_view suffix, std::size_t keep,
                                                bool root_exists, std::size_t root_len) {
  const std::size_t n = segments.size();
  if (n <= keep + 1) return std::nullopt;
  const std::size_t m = n - keep;

  // Phase 1: one segment, from the right.
  for (std::size_t i = m - 1; i >= 1; --i) {
    if (auto found = get_real(lookup, candidate(segments, i, i, suffix), root_exists, root_len)) return found;
  }
  // Phase 2: runs that end at segment m - 1, growing to the left.
  for (std::size_t s = m - 1; s-- > 1;) {
    if (auto found = get_real(lookup, candidate(segments, s, m - 1, suffix), root_exists, root_len)) {
      return found;
    }
  }
  return std::nullopt;
}

std::optional<shell::ResolvedAsset> resolve_asset(const shell::AssetLookup& lookup,
                                                  std::string_view raw_target) {
  const std::string_view target = raw_target.substr(0, raw_target.find('?'));
  const std::string path = shell::utf8_lossy(shell::percent_decode(target));

  // Every call probes the root page: its length tells the lookup's root fallback apart.
  const auto root = lookup.get(root_key);
  const bool root_exists = root.has_value();
  const std::size_t root_len = root_exists ? root->bytes.size() : 0;

  if (path.empty() || path == "/") return lookup.get(root_key);
  if (auto found = get_real(lookup, path, root_exists, root_len)) return found;

  std::string_view trimmed = path;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::size_t last_slash = trimmed.rfind('/');
  const std::string_view last_segment =
      last_slash == std::string_view::npos ? trimmed : trimmed.substr(last_slash + 1);
  const std::vector<std::string_view> segments = split_segments(trimmed);

  if (last_segment.find('.') != std::string_view::npos) {
    return try_dynamic(lookup, segments, "", 1, root_exists, root_len);
  }
  if (auto found = get_real(lookup, std::string(trimmed) + "/index.html", root_exists, root_len)) {
    return found;
  }
  return try_dynamic(lookup, segments, "/index.html", 0, root_exists, root_len);
}

}  // namespace nerio
