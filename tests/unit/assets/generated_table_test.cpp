// The table that the build generated from the fixture export, checked against
// the files on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "shell/assets/script_hash_source.h"
#include "shell/assets/utf8.h"
#include "tests/unit/assets/fixture_export.h"
#include "tests/unit/assets/memory_table.h"

namespace {

using assets_test::fixture_file;
using assets_test::fixture_keys;
using assets_test::text_of;

// One table generated from the fixture export, shared by every test in this file.
const shell::AssetTable table = assets_test::fixture_table();

TEST(GeneratedTable, HoldsEveryFileOfTheExportDotFoldersIncluded) {
  const auto keys = fixture_keys();
  // This keeps a missing or nearly empty export from passing the loops below without checking
  // anything.
  ASSERT_GT(keys.size(), 40u);
  // Equal counts, plus every key being found, mean that the table holds no extra keys.
  EXPECT_EQ(table.size(), keys.size());
  for (const std::string& key : keys) {
    const auto found = table.lookup(key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_EQ(text_of(*found), fixture_file(key)) << key;
  }
  // The first key checks that dot-folders are kept. The second checks that parentheses and
  // brackets survive as they are.
  EXPECT_TRUE(table.lookup("/.well-known/apple-developer-merchantid-domain-association").has_value());
  EXPECT_TRUE(table.lookup("/_next/static/chunks/app/(app)/(clienti)/contracte/[id]/page-6f4110aa29d50c15.js"));
}

TEST(GeneratedTable, RecordsTheLengthEachKeyServesAndTheBoundsOfItsKeys) {
  shell::KeyBounds bounds;
  for (const std::string& key : fixture_keys()) {
    const auto value = table.stored_asset(key);
    ASSERT_TRUE(value.has_value()) << key;
    ASSERT_TRUE(value->length.has_value()) << key;
    std::string served = fixture_file(key);
    // HTML values are served as lossy UTF-8, so the recorded length is that of the repaired text.
    // Each invalid byte grows from one byte to three.
    if (key.ends_with(".html")) served = shell::utf8_lossy(served);  // "/stricat/index.html" grows here
    EXPECT_EQ(*value->length, served.size()) << key;
    bounds.longest = std::max(bounds.longest, key.size());
    bounds.most_slashes = std::max<std::size_t>(bounds.most_slashes, std::ranges::count(key, '/'));
  }
  EXPECT_EQ(table.key_bounds().longest, bounds.longest);
  EXPECT_EQ(table.key_bounds().most_slashes, bounds.most_slashes);
  // The two values are expected to differ only in that the .html one is served after lossy repair.
  EXPECT_NE(*table.stored_asset("/stricat/index.html")->length, *table.stored_asset("/stricat/index.txt")->length);
}

TEST(GeneratedTable, ListsEveryKeyOnceAtItsSlot) {
  const auto entries = table.list_entries();
  const auto keys = fixture_keys();
  std::set<std::string_view> listed;
  const auto& map = table.data().asset_map;
  for (std::size_t slot = 0; slot < entries.size(); ++slot) {
    listed.insert(entries[slot].first);
    // n is the number of entries, so valid slots run from 0 to n - 1.
    const auto n = static_cast<std::uint32_t>(entries.size());
    // Each listed key must hash back through the displacements to the slot where it was listed.
    EXPECT_EQ(shell::slot_for(shell::key_hash(entries[slot].first, map.hash_key), map.displacements, n), slot);
  }
  EXPECT_EQ(listed, std::set<std::string_view>(keys.begin(), keys.end()));
  // There is one displacement pair per group of five keys, rounded up. For example, 43 keys give
  // (43 + 4) / 5 = 9.
  EXPECT_EQ(map.displacements.size(), (keys.size() + 4) / 5);
  for (const auto& d : map.displacements) {
    EXPECT_LT(d.d1, keys.size());
    EXPECT_LT(d.d2, keys.size());
  }
  // The script-hash map has no displacements of its own but reuses the asset map's hash key.
  EXPECT_TRUE(table.data().page_script_hashes.displacements.empty());
  EXPECT_EQ(table.data().page_script_hashes.hash_key, map.hash_key);
}

TEST(GeneratedTable, IdenticalFilesShareOneStoredValueAndOthersDoNot) {
  std::map<std::string, const std::uint8_t*> by_content;
  for (const std::string& key : fixture_keys()) {
    const auto stored = table.stored_value(key);
    ASSERT_TRUE(stored.has_value());
    // try_emplace keeps the first pointer seen for each content, so any later file with identical
    // bytes must point at the same stored value.
    const auto [it, added] = by_content.try_emplace(fixture_file(key), stored->data());
    EXPECT_EQ(it->second, stored->data()) << key;
  }
  std::set<const std::uint8_t*> distinct;
  for (const auto& [content, data] : by_content) distinct.insert(data);
  // As many distinct pointers as distinct contents: no two different contents share storage.
  EXPECT_EQ(distinct.size(), by_content.size());
  // These two pages are expected to have identical content and therefore one stored value.
  EXPECT_EQ(table.stored_value("/404.html")->data(), table.stored_value("/404/index.html")->data());
}

TEST(GeneratedTable, ScriptHashesAreTheSha256OfEveryScript) {
  std::multiset<std::string> expected;
  for (const std::string& key : fixture_keys()) {
    if (key.ends_with(".js")) expected.insert(shell::script_hash_source(*table.lookup(key)));
  }
  // The export has exactly five scripts; a multiset keeps duplicates if two scripts hash alike.
  ASSERT_EQ(expected.size(), 5u);
  std::multiset<std::string> listed;
  for (const auto& h : table.script_hashes_for("/index.html")) listed.insert(std::string(h.source));
  EXPECT_EQ(listed, expected);
  // An empty path lists as many hashes as there are scripts.
  EXPECT_EQ(table.script_hashes_for("").size(), expected.size());
}

}  // namespace
