#include "shell/assets/table_builder.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <numeric>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "shell/assets/brotli_encode.h"
#include "shell/assets/perfect_hash_search.h"
#include "shell/assets/script_hash_source.h"

namespace shell {
namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Compresses every content on `jobs` threads, largest first so that the
// longest jobs do not start last.
std::expected<std::vector<std::vector<std::uint8_t>>, std::string> compress_all(
    const std::vector<const std::vector<std::uint8_t>*>& contents, unsigned jobs) {
  std::vector<std::size_t> order(contents.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return contents[a]->size() > contents[b]->size();
  });

  std::vector<std::vector<std::uint8_t>> stored(contents.size());
  std::vector<std::string> errors(contents.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    BrotliCompressor compressor;
    for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
      const std::size_t v = order[i];
      auto compressed = compressor.compress(*contents[v]);
      if (compressed) stored[v] = std::move(*compressed);
      else errors[v] = std::move(compressed.error());
    }
  };
  {
    std::vector<std::jthread> pool;
    const unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(contents.size())));
    for (unsigned t = 1; t < count; ++t) pool.emplace_back(work);
    work();
  }  // joins the pool
  for (const std::string& e : errors) {
    if (!e.empty()) return std::unexpected(e);
  }
  return stored;
}

// Appends bytes to the blob and says where they went.
class BlobWriter {
 public:
  explicit BlobWriter(std::vector<std::uint8_t>& blob) : blob_(blob) {}
  std::expected<BlobRange, std::string> append(std::string_view bytes) {
    const std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (bytes.size() > limit || blob_.size() > limit - bytes.size()) {
      return std::unexpected("asset table larger than 4 GiB");
    }
    const BlobRange range{static_cast<std::uint32_t>(blob_.size()), static_cast<std::uint32_t>(bytes.size())};
    blob_.insert(blob_.end(), bytes.begin(), bytes.end());
    return range;
  }

 private:
  std::vector<std::uint8_t>& blob_;
};

}  // namespace

unsigned available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

AssetTable BuiltAssetTable::table() const {
  AssetTableData data;
  data.blob = blob;
  data.asset_map = {displacements, entries, hash_key};
  data.script_hashes = script_hashes;
  data.page_script_hashes = {{}, {}, hash_key};  // no page has hashes of its own
  return AssetTable(data);
}

std::expected<BuiltAssetTable, std::string> build_asset_table(const std::vector<SourceFile>& files,
                                                              const BuildOptions& options) {
  BuiltAssetTable out;
  std::vector<std::string_view> keys;
  keys.reserve(files.size());
  {
    std::unordered_set<std::string_view> seen;
    for (const SourceFile& f : files) {
      if (!seen.insert(f.key).second) return std::unexpected("duplicate key " + f.key);
      keys.push_back(f.key);
    }
  }

  // Identical contents share one stored value.
  std::vector<const std::vector<std::uint8_t>*> contents;
  std::vector<std::size_t> value_of(files.size());
  {
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto [it, added] = index.try_emplace(as_text(files[i].bytes), contents.size());
      if (added) contents.push_back(&files[i].bytes);
      value_of[i] = it->second;
      out.input_bytes += files[i].bytes.size();
    }
  }
  out.stored_value_count = contents.size();

  auto stored = compress_all(contents, options.jobs == 0 ? available_cpus() : options.jobs);
  if (!stored) return std::unexpected(stored.error());

  auto layout = build_perfect_hash(keys);
  if (!layout) return std::unexpected(layout.error());
  out.hash_key = layout->hash_key;
  out.displacements = std::move(layout->displacements);

  BlobWriter blob(out.blob);
  std::vector<BlobRange> value_ranges;
  value_ranges.reserve(stored->size());
  for (const auto& value : *stored) {
    auto range = blob.append(as_text(value));
    if (!range) return std::unexpected(range.error());
    value_ranges.push_back(*range);
  }

  out.entries.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto key = blob.append(files[i].key);
    if (!key) return std::unexpected(key.error());
    out.entries[layout->slots[i]] = {*key, value_ranges[value_of[i]]};
  }

  // One entry per ".js" file in walk order; identical texts are stored once.
  std::unordered_map<std::string, BlobRange> hash_texts;
  for (const SourceFile& f : files) {
    if (!f.key.ends_with(".js")) continue;
    std::string source = script_hash_source(f.bytes);
    auto it = hash_texts.find(source);
    if (it == hash_texts.end()) {
      auto range = blob.append(source);
      if (!range) return std::unexpected(range.error());
      it = hash_texts.emplace(std::move(source), *range).first;
    }
    out.script_hashes.push_back({ScriptHash::Kind::script, it->second});
  }
  return out;
}

}  // namespace shell
