#pragma once
// The built-in asset table: request paths mapped to Brotli-compressed file
// contents through a keyed perfect hash. It only refers to constant data
// (normally linked into the executable by the asset-table generator); copying
// a table copies references.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets/asset_source.h"
#include "shell/assets/perfect_hash.h"

namespace shell {

// A run of bytes in the table's blob.
struct BlobRange {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// An entry's length when the table does not record it.
inline constexpr std::uint32_t unrecorded_length = 0xFFFFFFFF;

struct AssetEntryRef {
  BlobRange key;     // the request path, "/" + path relative to the export
  BlobRange stored;  // one complete Brotli stream
  // Length of the bytes served under the key: the decompressed value, read as
  // lossy UTF-8 for a ".html" key. Recorded at build time, after the builder has
  // checked that the value decompresses to its file.
  std::uint32_t length = unrecorded_length;
};

struct ScriptHashRef {
  ScriptHash::Kind kind = ScriptHash::Kind::script;
  BlobRange source;  // "'sha256-<base64>'"
};

// A page's own script hashes: `count` entries of the page hash list from `first`.
struct PageScriptsRef {
  BlobRange key;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// A perfect-hash map: one displacement pair per bucket, every entry at the
// slot that the slot function gives for its key.
template <class Entry>
struct PerfectHashMap {
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;
  std::uint64_t hash_key = 0;
};

struct AssetTableData {
  std::span<const std::uint8_t> blob;  // keys, stored values and hash texts
  PerfectHashMap<AssetEntryRef> asset_map;
  std::span<const ScriptHashRef> script_hashes;
  PerfectHashMap<PageScriptsRef> page_script_hashes;
  std::span<const ScriptHashRef> page_script_hash_list;
  KeyBounds key_bounds;  // measured from the entries when left empty
};

// The longest key and the most "/" in one key.
KeyBounds measure_keys(std::span<const std::string_view> keys);

class AssetTable final : public AssetSource {
 public:
  AssetTable() = default;  // no assets
  explicit AssetTable(const AssetTableData& data);

  void setup() override {}
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_entries() const override;
  std::vector<ScriptHash> script_hashes_for(std::string_view page_key) const override;
  std::optional<StoredAsset> stored_asset(std::string_view key) const override;
  KeyBounds key_bounds() const override { return data_.key_bounds; }

  // The compressed value stored under exactly this key, without decompressing it.
  std::optional<std::span<const std::uint8_t>> stored_value(std::string_view key) const;

  std::size_t size() const { return data_.asset_map.entries.size(); }
  const AssetTableData& data() const { return data_; }

 private:
  std::string_view text(BlobRange r) const;
  std::span<const std::uint8_t> bytes(BlobRange r) const;
  template <class Entry>
  const Entry* find(const PerfectHashMap<Entry>& map, std::string_view key) const;

  AssetTableData data_;
};

}  // namespace shell
