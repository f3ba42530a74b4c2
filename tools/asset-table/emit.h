#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/assets/table_builder.h"
#include "tools/asset-table/options.h"

namespace asset_table_tool {

// The C++ source with the tables and the function that returns the AssetTable
// over the blob (whose bytes the build links in separately).
std::string generated_source(const shell::BuiltAssetTable& table, const Options& options);

// A make-style depfile: `target` depends on every watched path.
std::string depfile_text(const std::filesystem::path& target, const std::vector<std::filesystem::path>& watched);

// Writes through a temporary file and a rename, so that an interrupted run
// leaves no half-written output.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace asset_table_tool
