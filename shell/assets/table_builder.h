#pragma once
// Builds an asset table from files: identical contents compressed once (in
// parallel), script hashes of the ".js" files, the perfect hash over the keys,
// and one blob holding keys, stored values and hash texts.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "shell/assets/asset_table.h"

namespace shell {

struct SourceFile {
  std::string key;  // "/" + path relative to the export
  std::vector<std::uint8_t> bytes;
};

struct BuildOptions {
  unsigned jobs = 0;  // compression threads; 0 = the CPUs this process may run on
};

// Everything an AssetTable refers to. table() stays valid while this object
// lives and its vectors are not changed (moving the object keeps it valid).
struct BuiltAssetTable {
  std::vector<std::uint8_t> blob;
  std::vector<Displacement> displacements;
  std::vector<AssetEntryRef> entries;  // in slot order
  std::vector<ScriptHashRef> script_hashes;
  std::uint64_t hash_key = 0;
  std::size_t stored_value_count = 0;  // distinct contents
  std::size_t input_bytes = 0;

  AssetTable table() const;
};

// The files in walk order; that order is the order of the script-hash list.
std::expected<BuiltAssetTable, std::string> build_asset_table(const std::vector<SourceFile>& files,
                                                              const BuildOptions& options = {});

// CPUs in this process's affinity mask (at least 1).
unsigned available_cpus();

}  // namespace shell
