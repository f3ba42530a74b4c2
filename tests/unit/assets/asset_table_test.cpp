/*
 * Tests the compressed asset table. It covers exact-key lookup giving decompressed bytes, sharing
 * of identical values and the listing of entries in hash-slot order. It also covers the script
 * hashes offered for pages and the handling of damaged or out-of-range values as missing. Most
 * tests build a table from key and content pairs with build_table. The corruption tests assemble a
 * one-entry table by hand from a blob, one displacement and one entry reference, so they can feed
 * the reader exact streams.
 */
#include "shell/assets/asset_table.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "shell/assets/brotli_encode.h"
#include "shell/assets/script_hash_source.h"
#include "tests/unit/assets/memory_table.h"

namespace {

using assets_test::build_table;
using assets_test::bytes_of;
using assets_test::text_of;

// The output is mostly the letters a to c, with about one byte in seven random, so it compresses
// yet is not trivial.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 3);
  return s;
}

class AssetTableTest : public ::testing::Test {
 protected:
  // Two pairs of identical files, an empty file and a large random one; the stored-value count
  // below depends on exactly two duplicate pairs.
  const std::vector<std::pair<std::string, std::string>> files{
      {"/index.html", "<!DOCTYPE html><p>root</p>"},
      {"/404.html", "<!DOCTYPE html><p>404</p>"},
      {"/404/index.html", "<!DOCTYPE html><p>404</p>"},
      {"/c/_/index.html", "<!DOCTYPE html><p>contract</p>"},
      {"/_next/static/chunks/1000-aa.js", "self.a=1;"},
      {"/_next/static/chunks/1001-bb.js", "self.a=1;"},
      {"/_next/static/chunks/app/c/[token]/page-cc.js", "self.c=3;"},
      {"/.well-known/verify", "7b22"},
      {"/empty.txt", ""},
      {"/big.bin", random_bytes(40'000, 7)},  // several 4,096-byte steps in and out
  };
  shell::BuiltAssetTable built = build_table(files);
  shell::AssetTable table = built.table();
};

TEST_F(AssetTableTest, EveryKeyLooksUpToItsFileBytes) {
  for (const auto& [key, content] : files) {
    const auto found = table.lookup(key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_EQ(text_of(*found), content) << key;
  }
}

TEST_F(AssetTableTest, LookupComparesKeysExactly) {
  EXPECT_FALSE(table.lookup("index.html").has_value());
  EXPECT_FALSE(table.lookup("/Index.html").has_value());
  EXPECT_FALSE(table.lookup("/index.HTML").has_value());
  EXPECT_FALSE(table.lookup("").has_value());
  EXPECT_FALSE(table.lookup("/c/abc/index.html").has_value());  // replacing segments is the caller's work
  EXPECT_FALSE(table.lookup("/_next/static/chunks/app/c/%5Btoken%5D/page-cc.js").has_value());
}

TEST_F(AssetTableTest, IdenticalFilesShareOneStoredValue) {
  // Ten files with two duplicate pairs leave 8 stored values. The data() comparisons show that
  // shared keys point at one stored value, not at equal copies.
  EXPECT_EQ(built.stored_value_count, files.size() - 2);
  EXPECT_EQ(table.stored_value("/404.html")->data(), table.stored_value("/404/index.html")->data());
  EXPECT_EQ(table.stored_value("/_next/static/chunks/1000-aa.js")->data(),
            table.stored_value("/_next/static/chunks/1001-bb.js")->data());
  EXPECT_NE(table.stored_value("/index.html")->data(), table.stored_value("/404.html")->data());
}

TEST_F(AssetTableTest, ListEntriesGivesEveryKeyOnceInSlotOrderWithCompressedBytes) {
  const auto entries = table.list_entries();
  ASSERT_EQ(entries.size(), files.size());
  std::set<std::string_view> keys;
  for (std::size_t slot = 0; slot < entries.size(); ++slot) {
    const auto& [key, stored] = entries[slot];
    keys.insert(key);
    const auto n = static_cast<std::uint32_t>(entries.size());
    // Each key's list position must equal the slot its hash and the displacement table pick in a
    // table of entries.size() slots.
    EXPECT_EQ(shell::slot_for(shell::key_hash(key, built.hash_key), built.displacements, n), slot);
    EXPECT_EQ(stored.data(), table.stored_value(key)->data());
  }
  EXPECT_EQ(keys.size(), files.size());
}

TEST_F(AssetTableTest, ScriptHashesCoverEveryScriptInWalkOrderForEveryPage) {
  std::vector<std::string> expected;
  for (const auto& [key, content] : files) {
    // Expected hashes follow the order the files were given, and only the three .js keys qualify.
    if (key.ends_with(".js")) expected.push_back(shell::script_hash_source(*table.lookup(key)));
  }
  ASSERT_EQ(expected.size(), 3u);
  // A page key that is empty or absent gets the same list as a real page.
  for (std::string_view page : {"/index.html", "/c/_/index.html", "", "/missing"}) {
    const auto hashes = table.script_hashes_for(page);
    ASSERT_EQ(hashes.size(), expected.size()) << page;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      EXPECT_EQ(hashes[i].kind, shell::ScriptHash::Kind::script);
      EXPECT_EQ(hashes[i].source, expected[i]);
      // 53 characters: 8 for the opening quote and sha256-, 44 base64 characters for a 32-byte
      // digest, and 1 closing quote.
      EXPECT_EQ(hashes[i].source.size(), 53u);
    }
  }
  // The two identical scripts share one hash text.
  EXPECT_EQ(table.script_hashes_for("")[0].source.data(), table.script_hashes_for("")[1].source.data());
}

TEST(ScriptHashSource, IsTheBase64OfTheSha256Digest) {
  // SHA-256("abc") = ba7816bf 8f01cfea 414140de 5dae2223 b00361a3 96177a9c b410ff61 f20015ad
  EXPECT_EQ(shell::script_hash_source(bytes_of("abc")), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // Empty input still gives a full quoted hash text.
  EXPECT_EQ(shell::script_hash_source({}), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AssetTableCorruption, ValuesThatDoNotDecodeAreMissing) {
  auto built = build_table({{"/a.js", "self.a=1;self.a=1;self.a=1;"}, {"/b.js", "self.b=2;"}});
  assets_test::corrupt_value(built, "/a.js");
  const shell::AssetTable table = built.table();
  // The stored bytes are still there and only decoding them fails. The other key is unaffected.
  EXPECT_TRUE(table.stored_value("/a.js").has_value());
  EXPECT_FALSE(table.lookup("/a.js").has_value());
  EXPECT_EQ(text_of(*table.lookup("/b.js")), "self.b=2;");
}

std::vector<std::uint8_t> stream_of(std::string_view text) { return *shell::brotli_compress(bytes_of(text)); }

TEST(AssetTableCorruption, TruncatedExtendedAndEmptyStreamsAreMissing) {
  const std::string content = random_bytes(20'000, 3);
  const std::vector<std::uint8_t> whole = stream_of(content);
  std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 1);
  std::vector<std::uint8_t> extended = whole;
  extended.push_back(0);

  // A stream with its last byte cut, one with a byte added after its end, and an empty one must
  // all be missing. Only the whole stream decodes to the content.
  for (const auto& [name, stored] : {std::pair{"whole", whole}, std::pair{"truncated", truncated},
                                     std::pair{"extended", extended}, std::pair{"empty", std::vector<std::uint8_t>{}}}) {
    // A one-entry table by hand: one bucket, the entry at slot 0.
    std::vector<std::uint8_t> blob{'/', 'x'};
    // The blob holds the key's two bytes and then the stream, and the entry gives an offset and
    // length for each.
    blob.insert(blob.end(), stored.begin(), stored.end());
    const shell::Displacement pair{0, 0};
    const shell::AssetEntryRef entry{{0, 2}, {2, static_cast<std::uint32_t>(stored.size())}};
    shell::AssetTableData data;
    data.blob = blob;
    data.asset_map = {std::span(&pair, 1), std::span(&entry, 1), 99};
    const auto found = shell::AssetTable(data).lookup("/x");
    EXPECT_EQ(found.has_value(), std::string_view(name) == "whole") << name;
    if (found) {
      EXPECT_EQ(text_of(*found), content);
    }
  }
}

TEST(AssetTableCorruption, RangesOutsideTheBlobReadAsEmpty) {
  const std::vector<std::uint8_t> blob{'/', 'x'};
  const shell::Displacement pair{0, 0};
  // The value range starts inside the two-byte blob but runs 4000 bytes past its end.
  const shell::AssetEntryRef entry{{0, 2}, {1, 4000}};
  shell::AssetTableData data;
  data.blob = blob;
  data.asset_map = {std::span(&pair, 1), std::span(&entry, 1), 1};
  const shell::AssetTable table(data);
  // Such a range reads as empty, not clipped to the byte that is left, and an empty value does not
  // decode.
  EXPECT_TRUE(table.stored_value("/x")->empty());
  EXPECT_FALSE(table.lookup("/x").has_value());
}

}  // namespace
