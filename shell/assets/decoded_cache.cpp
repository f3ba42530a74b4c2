/*
 * Caches decompressed values keyed by the address and length of their stored bytes, so equal
 * contents at two addresses are separate entries. bytes() decompresses on a miss, and text()
 * builds on it by attaching a lossy UTF-8 copy to the same entry. held_ sums each entry's charge,
 * and one mutex guards all state except the decompression itself.
 */
#include "shell/assets/decoded_cache.h"

#include "shell/assets/brotli_decode.h"
#include "shell/assets/utf8.h"

namespace shell {

DecodedCache::DecodedCache(std::size_t capacity_bytes) : capacity_(capacity_bytes) {}

DecodedCache::Bytes DecodedCache::cached(const Key& key, bool want_text) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // A hit moves the key to the front, so the back is always the least recently used entry.
  recency_.splice(recency_.begin(), recency_, it->second.recency);
  return want_text ? it->second.text : it->second.bytes;
}

void DecodedCache::make_room(std::size_t needed, const Key* keep) {
  // Stops at the first `keep` rather than skipping past it; text() has moved `keep` to the front,
  // so it reaches the back only once every other entry is gone.
  while (held_ + needed > capacity_ && !recency_.empty() && (keep == nullptr || recency_.back() != *keep)) {
    const auto victim = entries_.find(recency_.back());
    held_ -= victim->second.charge;
    entries_.erase(victim);
    recency_.pop_back();
  }
}

void DecodedCache::insert(const Key& key, Bytes bytes) {
  const std::size_t size = bytes->size();
  // A value larger than the whole capacity is still returned by bytes() but never kept, so it is
  // decompressed again on every use.
  if (entries_.contains(key) || size > capacity_) return;
  make_room(size);
  recency_.push_front(key);
  held_ += size;
  entries_.emplace(key, Entry{std::move(bytes), nullptr, size, recency_.begin()});
}

DecodedCache::Bytes DecodedCache::bytes(std::span<const std::uint8_t> stored) {
  const Key key{stored.data(), stored.size()};
  {
    const std::lock_guard lock(mutex_);
    if (Bytes hit = cached(key, false)) return hit;
    // Failures stay in bad_ with no limit, so a value that failed is never decompressed again.
    if (bad_.contains(key)) return nullptr;
  }
  // Decompressed outside the lock, so that other requests go on meanwhile; two
  // first uses of one value at once both decompress it, and the first kept wins.
  auto decoded = brotli_decompress_text(stored);
  const std::lock_guard lock(mutex_);
  if (!decoded) {
    bad_.insert(key);
    any_bad_.store(true, std::memory_order_release);
    return nullptr;
  }
  if (Bytes hit = cached(key, false)) return hit;
  auto made = std::make_shared<const std::string>(std::move(*decoded));
  insert(key, made);
  return made;
}

DecodedCache::Bytes DecodedCache::text(std::span<const std::uint8_t> stored) {
  const Key key{stored.data(), stored.size()};
  {
    const std::lock_guard lock(mutex_);
    if (Bytes hit = cached(key, true)) return hit;
  }
  Bytes raw = bytes(stored);
  if (!raw) return nullptr;
  Bytes text = is_valid_utf8(*raw) ? raw : std::make_shared<const std::string>(utf8_lossy(*raw));

  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second.bytes != raw) return text;  // evicted meanwhile: serve it uncached
  if (it->second.text) return it->second.text;
  // Valid UTF-8 shares the raw buffer and adds nothing; otherwise a 100-byte value whose lossy
  // text is 104 bytes is charged 204.
  const std::size_t extra = text == raw ? 0 : text->size();
  if (it->second.charge + extra > capacity_) return text;
  // Room for the text without evicting the entry it goes into.
  recency_.splice(recency_.begin(), recency_, it->second.recency);
  make_room(extra, &key);
  it->second.text = text;
  it->second.charge += extra;
  held_ += extra;
  return text;
}

bool DecodedCache::known_bad(std::span<const std::uint8_t> stored) const {
  if (!any_bad_.load(std::memory_order_acquire)) return false;
  const std::lock_guard lock(mutex_);
  return bad_.contains(Key{stored.data(), stored.size()});
}

std::size_t DecodedCache::held_bytes() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

std::size_t DecodedCache::held_values() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace shell
