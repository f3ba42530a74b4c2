#include "shell/assets/table_builder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "shell/assets/brotli_decode.h"
#include "shell/assets/brotli_encode.h"
#include "shell/assets/perfect_hash_search.h"
#include "shell/assets/script_hash_source.h"
#include "shell/assets/utf8.h"

namespace shell {
namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot open " + path.string() + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const std::string why = std::strerror(errno);
      ::close(fd);
      return std::unexpected("cannot read " + path.string() + ": " + why);
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return bytes;
}

// Identical contents, found while the workers run: the first file with a
// content owns its stored value, later ones refer to it.
class ContentIndex {
 public:
  // The value of this content and whether the caller is its first file.
  std::pair<std::size_t, bool> claim(std::span<const std::uint8_t> bytes, std::size_t file) {
    const std::size_t hash = std::hash<std::string_view>{}(as_text(bytes));
    const std::lock_guard lock(mutex_);
    auto& same_hash = by_hash_[hash];
    for (std::size_t v : same_hash) {
      if (as_text(owners_[v].bytes) == as_text(bytes)) {
        owners_[v].first_file = std::min(owners_[v].first_file, file);
        return {v, false};
      }
    }
    same_hash.push_back(owners_.size());
    owners_.push_back({bytes, file});
    return {owners_.size() - 1, true};
  }

  struct Owner {
    std::span<const std::uint8_t> bytes;
    std::size_t first_file;  // in walk order: values are laid out in this order
  };
  std::vector<Owner>& owners() { return owners_; }

 private:
  std::mutex mutex_;
  std::unordered_map<std::size_t, std::vector<std::size_t>> by_hash_;
  std::vector<Owner> owners_;
};

// What the parallel pass learns of each file.
struct FileResult {
  std::vector<std::uint8_t> read;  // the bytes, when read from disk
  std::size_t value = 0;
  std::uint32_t length = 0;        // served under the file's key
  std::string script_hash;         // for ".js" files
  std::string error;
};

// Compresses one content and checks that the stream decodes to exactly it, so
// that every recorded length belongs to a value that decompresses.
std::expected<std::vector<std::uint8_t>, std::string> compress_checked(BrotliCompressor& compressor,
                                                                       std::span<const std::uint8_t> bytes,
                                                                       std::string_view key) {
  auto stored = compressor.compress(bytes);
  if (!stored) return std::unexpected(stored.error());
  const auto back = brotli_decompress_text(*stored);
  if (!back || *back != as_text(bytes)) {
    return std::unexpected("the stored value of " + std::string(key) + " does not decompress to its file");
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
  data.key_bounds = key_bounds;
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
  out.key_bounds = measure_keys(keys);

  // One pass on every worker: read, find identical contents, compress and check
  // each distinct one, hash scripts, measure lengths. Largest files first, so
  // that the longest jobs do not start last; the file system tells the size of
  // a file not yet read.
  std::vector<std::uint64_t> sizes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    sizes[i] = files[i].read_from.empty() ? files[i].bytes.size() : std::filesystem::file_size(files[i].read_from, ec);
  }
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });

  std::vector<FileResult> results(files.size());
  ContentIndex index;
  std::vector<std::optional<std::vector<std::uint8_t>>> stored_by_value(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    BrotliCompressor compressor;
    for (std::size_t n; !failed && (n = next.fetch_add(1)) < order.size();) {
      const std::size_t i = order[n];
      const SourceFile& file = files[i];
      FileResult& r = results[i];
      std::span<const std::uint8_t> bytes = file.bytes;
      if (!file.read_from.empty()) {
        auto read = read_file(file.read_from);
        if (!read) {
          r.error = std::move(read.error());
          failed = true;
          break;
        }
        r.read = std::move(*read);
        bytes = r.read;
      }
      if (bytes.size() >= unrecorded_length) {
        r.error = file.key + " is too large for the asset table";
        failed = true;
        break;
      }
      const auto [value, first] = index.claim(bytes, i);
      r.value = value;
      if (first) {
        auto stored = compress_checked(compressor, bytes, file.key);
        if (!stored) {
          r.error = std::move(stored.error());
          failed = true;
          break;
        }
        stored_by_value[value] = std::move(*stored);
      }
      r.length = static_cast<std::uint32_t>(file.key.ends_with(".html") ? utf8_lossy_size(as_text(bytes))
                                                                        : bytes.size());
      if (file.key.ends_with(".js")) r.script_hash = script_hash_source(bytes);
    }
  };
  {
    std::vector<std::jthread> pool;
    const unsigned jobs = options.jobs == 0 ? available_cpus() : options.jobs;
    const unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(files.size())));
    for (unsigned t = 1; t < count; ++t) pool.emplace_back(work);
    work();
  }  // joins the pool
  for (const FileResult& r : results) {
    if (!r.error.empty()) return std::unexpected(r.error);
  }
  for (std::uint64_t s : sizes) out.input_bytes += s;

  auto layout = build_perfect_hash(keys);
  if (!layout) return std::unexpected(layout.error());
  out.hash_key = layout->hash_key;
  out.displacements = std::move(layout->displacements);

  // Values in the walk order of their first file, whatever order the workers
  // took them in, so that the same export always gives the same blob.
  auto& owners = index.owners();
  out.stored_value_count = owners.size();
  std::vector<std::size_t> value_order(owners.size());
  std::iota(value_order.begin(), value_order.end(), 0);
  std::ranges::sort(value_order, {}, [&](std::size_t v) { return owners[v].first_file; });
  BlobWriter blob(out.blob);
  std::vector<BlobRange> value_ranges(owners.size());
  for (std::size_t v : value_order) {
    auto range = blob.append(as_text(*stored_by_value[v]));
    if (!range) return std::unexpected(range.error());
    value_ranges[v] = *range;
  }

  out.entries.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto key = blob.append(files[i].key);
    if (!key) return std::unexpected(key.error());
    out.entries[layout->slots[i]] = {*key, value_ranges[results[i].value], results[i].length};
  }

  // One entry per ".js" file in walk order; identical texts are stored once.
  std::unordered_map<std::string, BlobRange> hash_texts;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].key.ends_with(".js")) continue;
    std::string& source = results[i].script_hash;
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
