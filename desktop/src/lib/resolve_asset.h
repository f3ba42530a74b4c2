#pragma once
// Maps a raw HTTP request target to an asset of the built-in web client.

#include <optional>
#include <string_view>

#include "shell/assets/asset_lookup.h"

namespace nerio {

std::optional<shell::ResolvedAsset> resolve_asset(const shell::AssetLookup& lookup,
                                                  std::string_view raw_target);

}  // namespace nerio
