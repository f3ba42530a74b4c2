#pragma once
// Decompressed asset values shared by every request: each stored value is
// decompressed on first use and kept, least recently used values making room
// when the bytes held would pass the capacity. Safe to use from any number of
// threads. A value that does not decompress is remembered as such (whatever
// the capacity), so that it stays missing on every later use.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace shell {

class DecodedCache {
 public:
  explicit DecodedCache(std::size_t capacity_bytes);
  DecodedCache(const DecodedCache&) = delete;
  DecodedCache& operator=(const DecodedCache&) = delete;

  using Bytes = std::shared_ptr<const std::string>;

  // The decompressed value; null when it does not decompress.
  Bytes bytes(std::span<const std::uint8_t> stored);
  // The value read as UTF-8 with every invalid sequence replaced by U+FFFD (the
  // same buffer as bytes() when it is valid); null when it does not decompress.
  Bytes text(std::span<const std::uint8_t> stored);
  // Whether the value is known not to decompress.
  bool known_bad(std::span<const std::uint8_t> stored) const;

  std::size_t capacity() const { return capacity_; }
  std::size_t held_bytes() const;
  std::size_t held_values() const;

 private:
  struct Key {
    const std::uint8_t* data;
    std::size_t size;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>{}(k.data) ^ (k.size * 0x9E3779B97F4A7C15ULL);
    }
  };
  struct Entry {
    Bytes bytes;
    Bytes text;  // null until a ".html" key has asked for it
    std::size_t charge = 0;
    std::list<Key>::iterator recency;
  };

  Bytes cached(const Key& key, bool want_text);  // under the lock
  void insert(const Key& key, Bytes bytes);      // under the lock
  // Evicts from the least recently used end, never `keep`; under the lock.
  void make_room(std::size_t needed, const Key* keep = nullptr);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::list<Key> recency_;  // most recently used first
  std::size_t held_ = 0;
  std::unordered_set<Key, KeyHash> bad_;
  std::atomic<bool> any_bad_{false};  // lets known_bad skip the lock in the usual case
};

}  // namespace shell
