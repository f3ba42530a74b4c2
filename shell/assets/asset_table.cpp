/*
 * Reads assets straight out of a constant blob: every key, stored stream and hash text is a
 * BlobRange into it, turned into bytes by bytes() and text(), which check the range. A lookup is
 * one perfect-hash probe followed by a key comparison, and that comparison is what turns away
 * strings that are not keys. stored_asset and stored_value hand out compressed spans, and only
 * lookup decompresses.
 */
#include "shell/assets/asset_table.h"

#include "shell/assets/brotli_decode.h"

#include <algorithm>

namespace shell {

// An empty span gives zero for both counts; for example, "/a/b.html" and "/c" give longest 9 and
// most_slashes 2.
KeyBounds measure_keys(std::span<const std::string_view> keys) {
  KeyBounds bounds;
  for (std::string_view key : keys) {
    bounds.longest = std::max(bounds.longest, key.size());
    bounds.most_slashes = std::max<std::size_t>(bounds.most_slashes, std::ranges::count(key, '/'));
  }
  return bounds;
}

AssetTable::AssetTable(const AssetTableData& data) : data_(data) {
  // Generated tables carry their bounds; a table put together by hand is measured here.
  if (data_.key_bounds.longest == 0 && !data_.asset_map.entries.empty()) {
    // Keys are read through text(), so a key whose range lies outside the blob is measured as
    // empty.
    std::vector<std::string_view> keys;
    for (const AssetEntryRef& e : data_.asset_map.entries) keys.push_back(text(e.key));
    data_.key_bounds = measure_keys(keys);
  }
}

// The check subtracts from the blob size instead of adding offset and length, so the sum cannot
// wrap; for example, with a 100-byte blob, offset 90 and length 20 give an empty span.
std::span<const std::uint8_t> AssetTable::bytes(BlobRange r) const {
  // A range outside the blob reads as empty rather than past its end.
  if (r.offset > data_.blob.size() || r.length > data_.blob.size() - r.offset) return {};
  return data_.blob.subspan(r.offset, r.length);
}

std::string_view AssetTable::text(BlobRange r) const {
  const auto b = bytes(r);
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// One hash, one displacement read, one key comparison.
template <class Entry>
const Entry* AssetTable::find(const PerfectHashMap<Entry>& map, std::string_view key) const {
  // An empty map, as in the default-constructed table, finds nothing before any hash is computed.
  if (map.displacements.empty() || map.entries.empty()) return nullptr;
  const auto n = static_cast<std::uint32_t>(map.entries.size());
  // A slot comes out for any string, present or not, so the comparison on the next line decides
  // whether the key is really there.
  const Entry& entry = map.entries[slot_for(key_hash(key, map.hash_key), map.displacements, n)];
  return text(entry.key) == key ? &entry : nullptr;
}

std::optional<std::span<const std::uint8_t>> AssetTable::stored_value(std::string_view key) const {
  const AssetEntryRef* entry = find(data_.asset_map, key);
  if (entry == nullptr) return std::nullopt;
  return bytes(entry->stored);
}

std::optional<StoredAsset> AssetTable::stored_asset(std::string_view key) const {
  const AssetEntryRef* entry = find(data_.asset_map, key);
  if (entry == nullptr) return std::nullopt;
  StoredAsset out{bytes(entry->stored), std::nullopt};
  // unrecorded_length leaves out.length empty, and the lookup then learns the length by
  // decompressing.
  if (entry->length != unrecorded_length) out.length = entry->length;
  return out;
}

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  const auto stored = stored_value(key);
  if (!stored) return std::nullopt;
  // A present key can still give nothing here when its stream is corrupt, truncated or followed by
  // extra bytes.
  return brotli_decompress(*stored);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetTable::list_entries() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(data_.asset_map.entries.size());
  // Entries come out in slot order, not sorted by key.
  for (const AssetEntryRef& e : data_.asset_map.entries) out.emplace_back(text(e.key), bytes(e.stored));
  return out;
}

std::vector<ScriptHash> AssetTable::script_hashes_for(std::string_view page_key) const {
  std::vector<ScriptHash> out;
  out.reserve(data_.script_hashes.size());
  // The table-wide hashes come first for every page, followed by the page's own; an unknown
  // page_key gets only the table-wide ones.
  for (const ScriptHashRef& h : data_.script_hashes) out.push_back({h.kind, text(h.source)});
  if (const PageScriptsRef* page = find(data_.page_script_hashes, page_key)) {
    const auto& list = data_.page_script_hash_list;
    // The run is checked without adding first and count, so a run reaching past the list is
    // skipped whole.
    if (page->first <= list.size() && page->count <= list.size() - page->first) {
      for (const ScriptHashRef& h : list.subspan(page->first, page->count)) {
        out.push_back({h.kind, text(h.source)});
      }
    }
  }
  return out;
}

}  // namespace shell
