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

// Writes through a temporary file and a rename, so that an interrupted run
// leaves no half-written output.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes only when the file does not already hold exactly these bytes, so that
// its time stamp tells the build whether anything changed.
std::expected<void, std::string> write_file_if_changed(const std::filesystem::path& path, std::string_view bytes);

}  // namespace asset_table_tool
