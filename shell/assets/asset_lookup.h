#pragma once
// The shell's asset lookup: path normalisation, the fallback keys, decompression
// and the MIME type, over an asset source.

#include <optional>
#include <string_view>

#include "shell/assets/asset_source.h"
#include "shell/assets/resolved_asset.h"

namespace shell {

class AssetLookup {
 public:
  // The source must outlive the lookup.
  explicit AssetLookup(const AssetSource& source);

  // Looks a request path up as the shell does; nothing when no key is found.
  std::optional<ResolvedAsset> get(std::string_view path) const;

 private:
  const AssetSource& source_;
};

}  // namespace shell
