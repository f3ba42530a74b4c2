#include "desktop/src/lib/asset_files.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace nerio {
namespace {

struct Copy {
  std::weak_ptr<const std::string> bytes;  // the cache's buffer, to tell a reused address from it
  std::shared_ptr<const shell::http::SealedFile> file;
};

struct Copies {
  std::mutex mutex;
  std::unordered_map<const std::string*, Copy> by_buffer;
  std::size_t swept_at = 16;  // entries at which copies of freed buffers are dropped next
};

Copies& copies() {
  static Copies instance;
  return instance;
}

bool same_buffer(const std::weak_ptr<const std::string>& kept, const std::shared_ptr<const std::string>& bytes) {
  return !kept.owner_before(bytes) && !bytes.owner_before(kept) && !kept.expired();
}

}  // namespace

std::shared_ptr<const shell::http::SealedFile> sealed_copy(const std::shared_ptr<const std::string>& bytes) {
  if (!bytes || bytes->size() < sealed_file_threshold) return nullptr;
  auto& all = copies();
  std::lock_guard lock(all.mutex);
  if (const auto it = all.by_buffer.find(bytes.get()); it != all.by_buffer.end()) {
    if (same_buffer(it->second.bytes, bytes)) return it->second.file;
    all.by_buffer.erase(it);
  }
  auto file = shell::http::SealedFile::make(*bytes);
  if (!file) return nullptr;
  // A buffer the cache has let go of takes its copy with it, at the latest
  // when the copies have doubled since the last sweep.
  if (all.by_buffer.size() >= all.swept_at) {
    std::erase_if(all.by_buffer, [](const auto& entry) { return entry.second.bytes.expired(); });
    all.swept_at = std::max<std::size_t>(16, 2 * all.by_buffer.size());
  }
  all.by_buffer.emplace(bytes.get(), Copy{bytes, file});
  return file;
}

}  // namespace nerio
