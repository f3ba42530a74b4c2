#pragma once
// The shell's asset lookup: path normalisation, the fallback keys, decompression
// and the MIME type, over an asset source. Which key a path reaches is decided
// from the facts the table records (whether a key is there, the length it
// serves), without decompressing; only the asset handed out is decompressed,
// once, into a cache that every request shares.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/assets/asset_source.h"
#include "shell/assets/decoded_cache.h"
#include "shell/assets/resolved_asset.h"

namespace shell {

// Bytes of decompressed assets the lookup keeps by default (a build setting).
#ifndef SHELL_ASSET_CACHE_BYTES
#define SHELL_ASSET_CACHE_BYTES (48u << 20)
#endif
inline constexpr std::size_t default_asset_cache_bytes = SHELL_ASSET_CACHE_BYTES;

class AssetLookup {
 public:
  // The source must outlive the lookup.
  explicit AssetLookup(const AssetSource& source, std::size_t cache_bytes = default_asset_cache_bytes);

  // The key that a path reaches, and what the lookup would hand out for it.
  struct Hit {
    std::string key;    // the key found
    std::string p;      // the normalised path, which names the MIME type
    StoredAsset value;  // its stored value
    std::size_t length; // length of the bytes it serves
  };

  // Looks a request path up as the shell does, deciding without decompressing
  // (unless the source records no length for a key it meets).
  std::optional<Hit> find(std::string_view path) const;
  // The asset of a hit. Nothing when its value does not decompress; the cache
  // remembers that, so find() counts it as missing from then on.
  std::optional<ResolvedAsset> fetch(const Hit& hit) const;
  // find() then fetch(): the asset for a path, or nothing when no key is found.
  std::optional<ResolvedAsset> get(std::string_view path) const;

  KeyBounds key_bounds() const { return bounds_; }
  const DecodedCache& cache() const { return cache_; }

 private:
  std::optional<std::size_t> served_length(std::string_view key, const StoredAsset& value) const;

  const AssetSource& source_;
  const KeyBounds bounds_;
  mutable DecodedCache cache_;
};

}  // namespace shell
