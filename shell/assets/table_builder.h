#pragma once
// Builds an asset table from files: in one parallel pass every file is read,
// identical contents are found, each distinct content is compressed once and
// proved to decompress to its file, scripts are hashed and the length each key
// serves is measured; then the perfect hash over the keys and one blob holding
// keys, stored values and hash texts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/assets/asset_table.h"

namespace shell {

struct SourceFile {
  std::string key;  // "/" + path relative to the export
  std::vector<std::uint8_t> bytes;
  std::filesystem::path read_from = {};  // when set, the builder reads the bytes from this file
};

struct BuildOptions {
  unsigned jobs = 0;  // worker threads; 0 = the CPUs this process may run on
};

// Everything an AssetTable refers to. table() stays valid while this object
// lives and its vectors are not changed (moving the object keeps it valid).
struct BuiltAssetTable {
  std::vector<std::uint8_t> blob;
  std::vector<Displacement> displacements;
  std::vector<AssetEntryRef> entries;  // in slot order, each with its served length
  std::vector<ScriptHashRef> script_hashes;
  std::uint64_t hash_key = 0;
  KeyBounds key_bounds;
  std::size_t stored_value_count = 0;  // distinct contents
  std::size_t input_bytes = 0;

  AssetTable table() const;
};

// The files in walk order; that order is the order of the script-hash list.
// The result is the same whatever the number of jobs.
std::expected<BuiltAssetTable, std::string> build_asset_table(const std::vector<SourceFile>& files,
                                                              const BuildOptions& options = {});

// CPUs in this process's affinity mask (at least 1).
unsigned available_cpus();

}  // namespace shell
