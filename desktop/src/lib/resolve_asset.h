#pragma once
// Maps a raw HTTP request target to an asset of the built-in web client.
//
// Every decision is taken from what the table records (which keys exist and the
// length each serves), so the only value decompressed is the one sent; and the
// dynamic-route search skips every candidate that is longer, or has more "/",
// than any key, so its cost grows with the target's length, not its square.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "shell/assets/asset_lookup.h"

namespace nerio {

std::optional<shell::ResolvedAsset> resolve_asset(const shell::AssetLookup& lookup,
                                                  std::string_view raw_target);

// One lookup, except that a result as long as the root page is taken for the
// lookup's fallback to the root page and dropped (unless the path is "/index.html").
std::optional<shell::ResolvedAsset> get_real(const shell::AssetLookup& lookup, std::string_view path,
                                             bool root_exists, std::size_t root_len);

// Tries the dynamic-route pages: copies of `segments` with segments replaced by
// "_", joined with "/" and followed by `suffix`. Segment 0 and the last `keep`
// segments are never replaced; single segments from the right first, then runs
// that end at the last replaceable segment.
std::optional<shell::ResolvedAsset> try_dynamic(const shell::AssetLookup& lookup,
                                                std::span<const std::string_view> segments,
                                                std::string_view suffix, std::size_t keep,
                                                bool root_exists, std::size_t root_len);

}  // namespace nerio
