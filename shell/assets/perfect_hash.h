#pragma once
// The keyed hash-and-displace perfect hash of the asset table: where a key's
// entry lives, given the map's displacement pairs and hash key.

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/assets/siphash.h"

namespace shell {

// One displacement pair per bucket.
struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// The three 32-bit values that place a key.
struct KeyHash {
  std::uint32_t b = 0;   // picks the bucket
  std::uint32_t f1 = 0;  // multiplied by d1
  std::uint32_t f2 = 0;  // added to d2
};

// SipHash-1-3 (128-bit output) with key words 0 and hash_key over the key's bytes.
constexpr KeyHash key_hash(std::string_view key, std::uint64_t hash_key) {
  const SipHash128 h = siphash13_128(0, hash_key, key);
  return {static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
          static_cast<std::uint32_t>(h.second)};
}

// Number of buckets for n keys: n / 5, rounded up.
constexpr std::size_t bucket_count_for(std::size_t n) { return (n + 4) / 5; }

// slot = (d1 * F1 + d2 + F2) mod n in wrapping 32-bit arithmetic.
constexpr std::uint32_t displaced_slot(const KeyHash& h, Displacement d, std::uint32_t n) {
  return (d.d1 * h.f1 + d.d2 + h.f2) % n;
}

// The slot of a key; the caller guarantees at least one pair and n > 0.
constexpr std::uint32_t slot_for(const KeyHash& h, std::span<const Displacement> displacements,
                                 std::uint32_t n) {
  return displaced_slot(h, displacements[h.b % displacements.size()], n);
}

}  // namespace shell
