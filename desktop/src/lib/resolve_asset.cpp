#include "desktop/src/lib/resolve_asset.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shell/assets/percent_decode.h"
#include "shell/assets/utf8.h"

namespace nerio {
namespace {

using Hit = shell::AssetLookup::Hit;

constexpr std::string_view root_key = "/index.html";

struct Root {
  bool exists = false;
  std::size_t length = 0;
};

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

// get_real's decision, from lengths alone.
std::optional<Hit> real_hit(const shell::AssetLookup& lookup, std::string_view path, Root root) {
  auto hit = lookup.find(path);
  if (!hit) return std::nullopt;
  if (path == root_key || !root.exists || hit->length != root.length) return hit;
  return std::nullopt;
}

// A piece of a candidate as the lookup sees it after decoding it once more.
struct Measure {
  std::size_t length = 0;
  std::size_t slashes = 0;
};

Measure measure(std::string_view text) {
  const std::string decoded = shell::utf8_lossy(shell::percent_decode(text));
  return {decoded.size(), static_cast<std::size_t>(std::ranges::count(decoded, '/'))};
}

// The lookup may drop up to two "/" of a candidate before it forms a key (one
// trailing before decoding, one leading after), so a candidate is skipped only
// when it passes the table's bounds by more than that.
constexpr std::size_t lookup_slack = 2;

// try_dynamic's decision. A percent-escape never spans a "/" and UTF-8 reading
// restarts at every "/", so a candidate's decoded length and "/" count are sums
// over its segments: each candidate is judged in constant time, and only those
// that some key could match are built and looked up.
std::optional<Hit> dynamic_hit(const shell::AssetLookup& lookup, std::span<const std::string_view> segments,
                               std::string_view suffix, std::size_t keep, Root root) {
  const std::size_t n = segments.size();
  if (n <= keep + 1) return std::nullopt;
  const std::size_t m = n - keep;
  const shell::KeyBounds bounds = lookup.key_bounds();
  const Measure tail = measure(suffix);

  // Every candidate has at least the n - 1 separators and the suffix's "/".
  const std::size_t least_slashes = (n - 1) + tail.slashes;
  if (least_slashes > bounds.most_slashes + lookup_slack) return std::nullopt;

  // Prefix sums of the segments' decoded lengths and "/" counts.
  std::vector<Measure> before(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const Measure seg = measure(segments[i]);
    before[i + 1] = {before[i].length + seg.length, before[i].slashes + seg.slashes};
  }
  // Could a key match the candidate with segments first..last replaced by "_"?
  const auto could_match = [&](std::size_t first, std::size_t last) {
    const std::size_t replaced = last - first + 1;
    const std::size_t length = before[n].length - (before[last + 1].length - before[first].length) + replaced +
                               (n - 1) + tail.length;
    const std::size_t slashes = least_slashes + before[n].slashes - (before[last + 1].slashes - before[first].slashes);
    return length <= bounds.longest + lookup_slack && slashes <= bounds.most_slashes + lookup_slack;
  };
  std::string candidate;  // one buffer for every candidate built
  const auto try_run = [&](std::size_t first, std::size_t last) -> std::optional<Hit> {
    if (!could_match(first, last)) return std::nullopt;
    candidate.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) candidate.push_back('/');
      candidate.append(i >= first && i <= last ? std::string_view("_") : segments[i]);
    }
    candidate.append(suffix);
    return real_hit(lookup, candidate, root);
  };

  // Phase 1: one segment, from the right.
  for (std::size_t i = m - 1; i >= 1; --i) {
    if (auto hit = try_run(i, i)) return hit;
  }
  // Phase 2: runs that end at segment m - 1, growing to the left.
  for (std::size_t s = m - 1; s-- > 1;) {
    if (auto hit = try_run(s, m - 1)) return hit;
  }
  return std::nullopt;
}

Root root_of(const shell::AssetLookup& lookup) {
  const auto root = lookup.find(root_key);
  return root ? Root{true, root->length} : Root{};
}

std::optional<Hit> resolve_hit(const shell::AssetLookup& lookup, std::string_view raw_target) {
  const std::string_view target = raw_target.substr(0, raw_target.find('?'));
  const std::string path = shell::utf8_lossy(shell::percent_decode(target));

  // The root page's length tells the lookup's root fallback apart.
  const Root root = root_of(lookup);

  if (path.empty() || path == "/") return lookup.find(root_key);
  if (auto hit = real_hit(lookup, path, root)) return hit;

  std::string_view trimmed = path;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::size_t last_slash = trimmed.rfind('/');
  const std::string_view last_segment =
      last_slash == std::string_view::npos ? trimmed : trimmed.substr(last_slash + 1);
  const std::vector<std::string_view> segments = split_segments(trimmed);

  if (last_segment.find('.') != std::string_view::npos) return dynamic_hit(lookup, segments, "", 1, root);
  if (auto hit = real_hit(lookup, std::string(trimmed) + "/index.html", root)) return hit;
  return dynamic_hit(lookup, segments, "/index.html", 0, root);
}

// Decides, then decompresses the one asset chosen. A value that fails to
// decompress is remembered as missing, so deciding again gives the answer that
// a search decompressing every candidate would have given.
template <class Decide>
std::optional<shell::ResolvedAsset> decide_and_fetch(const shell::AssetLookup& lookup, Decide decide) {
  for (;;) {
    const auto hit = decide();
    if (!hit) return std::nullopt;
    if (auto asset = lookup.fetch(*hit)) return asset;
  }
}

}  // namespace

std::optional<shell::ResolvedAsset> get_real(const shell::AssetLookup& lookup, std::string_view path,
                                             bool root_exists, std::size_t root_len) {
  return decide_and_fetch(lookup, [&] { return real_hit(lookup, path, {root_exists, root_len}); });
}

std::optional<shell::ResolvedAsset> try_dynamic(const shell::AssetLookup& lookup,
                                                std::span<const std::string_view> segments,
                                                std::string_view suffix, std::size_t keep,
                                                bool root_exists, std::size_t root_len) {
  return decide_and_fetch(lookup,
                          [&] { return dynamic_hit(lookup, segments, suffix, keep, {root_exists, root_len}); });
}

std::optional<shell::ResolvedAsset> resolve_asset(const shell::AssetLookup& lookup,
                                                  std::string_view raw_target) {
  return decide_and_fetch(lookup, [&] { return resolve_hit(lookup, raw_target); });
}

}  // namespace nerio
