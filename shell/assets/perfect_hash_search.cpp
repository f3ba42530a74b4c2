/*
 * Searches for a perfect hash. build_perfect_hash hashes every key with successive hash keys from
 * a seeded splitmix64 sequence. For each hash key, find_displacements tries to give every bucket a
 * pair that sends all its keys to free, distinct slots. The first hash key that succeeds gives the
 * layout, so the same keys and seed always give the same result.
 */
#include "shell/assets/perfect_hash_search.h"

#include <algorithm>
#include <numeric>

namespace shell {
namespace {

constexpr int max_hash_keys = 64;

// splitmix64: a reproducible sequence of candidate hash keys.
std::uint64_t next_hash_key(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

std::optional<std::vector<Displacement>> find_displacements(std::span<const KeyHash> hashes) {
  const auto n = static_cast<std::uint32_t>(hashes.size());
  const std::size_t m = bucket_count_for(n);
  std::vector<Displacement> displacements(m);
  // No keys means zero buckets and an empty, successful result.
  if (n == 0) return displacements;

  std::vector<std::vector<std::uint32_t>> buckets(m);
  for (std::uint32_t k = 0; k < n; ++k) buckets[hashes[k].b % m].push_back(k);
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), 0);
  // Largest buckets go first while most slots are still free; the stable sort keeps bucket index
  // order among equal sizes, so the search is reproducible.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  std::vector<bool> taken(n, false);
  // tried[s] == attempt marks a slot already used by the pair under test.
  std::vector<std::uint64_t> tried(n, 0);
  // attempt starts at 0 and each call to fits raises it first, so the zeroed tried array never
  // matches and needs no clearing between tries.
  std::uint64_t attempt = 0;

  const auto fits = [&](const std::vector<std::uint32_t>& bucket, Displacement d) {
    ++attempt;
    for (std::uint32_t k : bucket) {
      const std::uint32_t s = displaced_slot(hashes[k], d, n);
      if (taken[s] || tried[s] == attempt) return false;
      tried[s] = attempt;
    }
    return true;
  };

  for (std::size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) continue;  // any pair will do; (0, 0) stays
    bool placed = false;
    // At most n*n pairs are tried per bucket, with d1 in the outer loop, and the first pair that
    // fits in that order is kept.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        if (!fits(bucket, {d1, d2})) continue;
        displacements[b] = {d1, d2};
        for (std::uint32_t k : bucket) taken[displaced_slot(hashes[k], {d1, d2}, n)] = true;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return displacements;
}

std::expected<PerfectHashLayout, std::string> build_perfect_hash(std::span<const std::string_view> keys,
                                                                 KeyHasher hasher, std::uint64_t seed) {
  std::vector<KeyHash> hashes(keys.size());
  std::uint64_t state = seed;
  for (int attempt = 0; attempt < max_hash_keys; ++attempt) {
    const std::uint64_t hash_key = next_hash_key(state);
    std::ranges::transform(keys, hashes.begin(), [&](std::string_view k) { return hasher(k, hash_key); });
    auto displacements = find_displacements(hashes);
    if (!displacements) continue;

    PerfectHashLayout layout{hash_key, std::move(*displacements), {}};
    layout.slots.reserve(keys.size());
    const auto n = static_cast<std::uint32_t>(keys.size());
    // Slots are recomputed through slot_for, the lookup's own path, in the order the keys were
    // given.
    for (const KeyHash& h : hashes) layout.slots.push_back(slot_for(h, layout.displacements, n));
    return layout;
  }
  return std::unexpected("no perfect hash found for " + std::to_string(keys.size()) + " keys after " +
                         std::to_string(max_hash_keys) + " hash keys");
}

}  // namespace shell
