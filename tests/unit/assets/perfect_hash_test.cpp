/*
 * Checks the perfect-hash builder. For many key counts, build_perfect_hash must give each key a
 * distinct slot below n, with one displacement pair per five keys, and slot_for over key_hash must
 * reproduce the slot it recorded. Other tests pass a replacement hash function to drive the
 * failure path: find_displacements rejects duplicate hashes, and build_perfect_hash retries with
 * another hash key or gives up when every key collides. The last tests show that non-keys miss
 * even with every slot occupied, and that empty tables find nothing.
 */
#include "shell/assets/perfect_hash_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/assets/memory_table.h"

namespace {

// Distinct keys shaped like exported route pages, such as "/modul-3/index.html".
std::vector<std::string> route_keys(std::size_t n) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back("/modul-" + std::to_string(i) + "/index.html");
  return keys;
}

class PerfectHashSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PerfectHashSizes, EveryKeyHasItsOwnSlotWithinTheBounds) {
  const std::vector<std::string> owned = route_keys(GetParam());
  const std::vector<std::string_view> keys(owned.begin(), owned.end());
  const auto layout = shell::build_perfect_hash(keys);
  ASSERT_TRUE(layout.has_value()) << layout.error();

  const auto n = static_cast<std::uint32_t>(keys.size());
  // One pair per five keys, rounded up: 1082 keys give 217 pairs, 6 give 2, 0 give none.
  EXPECT_EQ(layout->displacements.size(), (keys.size() + 4) / 5);
  for (const shell::Displacement& d : layout->displacements) {
    // Displacements must stay below n. The bound is floored at 1, so it never drops to zero.
    EXPECT_LT(d.d1, std::max(n, 1u));
    EXPECT_LT(d.d2, std::max(n, 1u));
  }
  std::set<std::uint32_t> slots;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint32_t slot = shell::slot_for(shell::key_hash(keys[i], layout->hash_key), layout->displacements, n);
    // The slot recomputed from the layout must equal the one the builder assigned to the same key.
    EXPECT_EQ(slot, layout->slots[i]);
    EXPECT_LT(slot, n);
    slots.insert(slot);
  }
  // As many distinct slots as keys means no two keys share a slot.
  EXPECT_EQ(slots.size(), keys.size());
}

// The counts cover the empty map, a single key, both sides of a five-key group boundary, and
// larger sets.
INSTANTIATE_TEST_SUITE_P(Counts, PerfectHashSizes, ::testing::Values(0, 1, 2, 5, 6, 11, 100, 1082));

TEST(PerfectHash, SearchFailsWhenTwoKeysHashAlike) {
  // Two identical hash triples cannot be separated by any displacement, so the search must fail.
  const std::vector<shell::KeyHash> hashes{{1, 2, 3}, {1, 2, 3}, {4, 5, 6}};
  EXPECT_FALSE(shell::find_displacements(hashes).has_value());
}

// A hash key under which two keys collide forces the search to try another one.
shell::KeyHash colliding_for_first_key(std::string_view key, std::uint64_t hash_key) {
  // The static keeps the first hash key seen in the process, and under that key all keys hash to
  // one triple. This forces the builder to move on to another hash key.
  static std::uint64_t first = 0;
  if (first == 0) first = hash_key;
  if (hash_key == first) return {0, 1, 1};
  return shell::key_hash(key, hash_key);
}

TEST(PerfectHash, RetriesWithAnotherHashKeyWhenTheSearchFails) {
  const std::vector<std::string_view> keys{"/a", "/b", "/c"};
  const auto layout = shell::build_perfect_hash(keys, colliding_for_first_key);
  ASSERT_TRUE(layout.has_value());
  std::set<std::uint32_t> slots(layout->slots.begin(), layout->slots.end());
  EXPECT_EQ(slots.size(), 3u);
  // The key that finally worked is expected to be nonzero.
  EXPECT_NE(layout->hash_key, 0u);
}

TEST(PerfectHash, GivesUpWhenEveryHashKeyCollides) {
  const std::vector<std::string_view> keys{"/a", "/b"};
  // Every hash key gives the same triple, so the builder must report failure rather than keep
  // searching.
  const auto always = [](std::string_view, std::uint64_t) { return shell::KeyHash{0, 0, 0}; };
  EXPECT_FALSE(shell::build_perfect_hash(keys, always).has_value());
}

TEST(PerfectHash, TextsThatAreNotKeysFindNothingAlthoughEverySlotIsOccupied) {
  const auto built = assets_test::build_table({{"/index.html", "<p>root</p>"},
                                               {"/start/index.html", "<p>start</p>"},
                                               {"/robots.txt", "User-agent: *\n"}});
  const shell::AssetTable table = built.table();
  // With n keys in n slots, every text lands on an occupied slot.
  using namespace std::string_view_literals;
  // With three keys in three slots, each text lands on an occupied slot, so a miss must come from
  // comparing the key itself. The candidates are empty, missing the slash, differently cased,
  // truncated, extended, a prefix route, and one with a trailing NUL kept by the sv literal.
  for (std::string_view text : {""sv, "index.html"sv, "/INDEX.HTML"sv, "/index.htm"sv, "/index.html/"sv,
                                "/start"sv, "/c/abc/index.html"sv, "/robots.txt\0"sv}) {
    EXPECT_FALSE(table.lookup(text).has_value()) << text;
    EXPECT_FALSE(table.stored_value(text).has_value()) << text;
  }
  // The real key still resolves, so the misses above are not a broken table.
  EXPECT_TRUE(table.lookup("/robots.txt").has_value());
}

TEST(PerfectHash, MapsWithoutPairsFindNothing) {
  // A default-constructed table has no map at all.
  const shell::AssetTable empty;
  EXPECT_FALSE(empty.lookup("/index.html").has_value());
  EXPECT_TRUE(empty.list_entries().empty());
  EXPECT_TRUE(empty.script_hashes_for("/index.html").empty());

  const auto built = assets_test::build_table({});
  EXPECT_TRUE(built.displacements.empty());
  // A table built from no files has no displacements and misses even "" and "/".
  EXPECT_FALSE(built.table().lookup("").has_value());
  EXPECT_FALSE(built.table().lookup("/").has_value());
}

}  // namespace
