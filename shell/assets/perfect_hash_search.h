#pragma once
// Build-time search for the displacement pairs of the asset table's perfect hash.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/perfect_hash.h"

namespace shell {

struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> displacements;  // bucket_count_for(n) pairs, each value below n
  std::vector<std::uint32_t> slots;         // the slot of each key, in the order given
};

using KeyHasher = KeyHash (*)(std::string_view key, std::uint64_t hash_key);

// Pairs that send every hash to its own slot among hashes.size(), buckets
// placed largest first; nothing when no pair below n fits some bucket.
std::optional<std::vector<Displacement>> find_displacements(std::span<const KeyHash> hashes);

// Tries hash keys drawn from `seed` until the search succeeds. The keys must be distinct.
std::expected<PerfectHashLayout, std::string> build_perfect_hash(std::span<const std::string_view> keys,
                                                                 KeyHasher hasher = key_hash,
                                                                 std::uint64_t seed = 0x4e6572696f417373ULL);

}  // namespace shell
