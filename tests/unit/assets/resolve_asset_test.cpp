/*
 * Tests resolve_asset, which maps a request target to an asset in a table built from the fixture
 * export, or to nothing for a 404. Row tables go through check(), which compares the result with
 * the fixture file named in the row. RecordingSource wraps a source and logs each key passed to
 * stored_asset, so tests can check the order in which candidate paths are tried and how many
 * lookups they cost. The last tests build small tables in memory to pin down the root-length rule,
 * corrupted values, a table with no root page, and try_dynamic on its own.
 */
#include "desktop/src/lib/resolve_asset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shell/assets/utf8.h"
#include "tests/unit/assets/fixture_export.h"
#include "tests/unit/assets/memory_table.h"

namespace {

using nerio::resolve_asset;

struct Row {
  std::string target;
  std::string key;  // the asset expected, empty for none (404)
  std::string mime_type;
};

class ResolveAssetFixture : public ::testing::Test {
 protected:
  // Each test gets its own table and lookup, so the cache counts checked below start from this
  // test's calls only.
  shell::AssetTable table = assets_test::fixture_table();
  shell::AssetLookup lookup{table};

  void check(const Row& row) {
    const auto found = resolve_asset(lookup, row.target);
    if (row.key.empty()) {
      // gtest builds the streamed message only when the expectation fails, which is when found
      // holds a value, so found-> is reached only in that case.
      EXPECT_FALSE(found.has_value()) << row.target << " gave " << found->bytes.substr(0, 60);
      return;
    }
    ASSERT_TRUE(found.has_value()) << row.target;
    std::string expected = assets_test::fixture_file(row.key);
    // A row must name a fixture file with content, so an empty read cannot match an empty body and
    // pass by accident.
    ASSERT_FALSE(expected.empty()) << row.key;
    // Pages are served after the lossy UTF-8 reading ("/stricat/" depends on this), while other
    // text such as "/stricat/index.txt" is compared byte for byte.
    if (row.key.ends_with(".html")) expected = shell::utf8_lossy(expected);
    EXPECT_EQ(found->bytes, expected) << row.target << " should give " << row.key;
    EXPECT_EQ(found->mime_type, row.mime_type) << row.target;
    EXPECT_FALSE(found->csp.has_value());
  }
};

// For example, "/contracte/55/edit" finds no exact key, so 55 is replaced by "_" and the page
// "/contracte/_/edit/index.html" is returned; "/START" misses because keys are matched with case
// intact.
TEST_F(ResolveAssetFixture, WorkedExamples) {
  const Row rows[] = {
      {"/", "/index.html", "text/html"},
      {"/start", "/start/index.html", "text/html"},
      {"/start/index.txt?_rsc=1abc", "/start/index.txt", "text/plain"},
      {"/_next/static/chunks/4786-c8989445c62ef3ed.js", "/_next/static/chunks/4786-c8989445c62ef3ed.js",
       "text/javascript"},
      {"/_next/static/chunks/app/(app)/(clienti)/contracte/%5Bid%5D/page-6f4110aa29d50c15.js",
       "/_next/static/chunks/app/(app)/(clienti)/contracte/[id]/page-6f4110aa29d50c15.js", "text/javascript"},
      {"/factura/123/index.txt?_rsc=1abc", "/factura/_/index.txt", "text/plain"},
      {"/contracte/55/edit", "/contracte/_/edit/index.html", "text/html"},
      {"/contracte/55/edit/index.txt?_rsc=1abc", "/contracte/_/edit/index.txt", "text/plain"},
      {"/transport/curse/77/", "/transport/curse/_/index.html", "text/html"},
      {"//", "/index.html", "text/html"},
      {"/c/abc.def", "", ""},
      {"/START", "", ""},
      {"/r/x/y", "/r/_/_/index.html", "text/html"},
  };
  for (const Row& row : rows) check(row);
}

// An empty target, a query alone and "/" all reach the root page; percent escapes are decoded
// before segments are split, so "%2F" acts as a separator.
TEST_F(ResolveAssetFixture, EdgeCases) {
  const Row rows[] = {
      {"", "/index.html", "text/html"},
      {"?_rsc=1", "/index.html", "text/html"},
      {"/?x=1", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/start/", "/start/index.html", "text/html"},
      {"/factura/", "/factura/index.html", "text/html"},
      {"/factura/123", "/factura/_/index.html", "text/html"},
      {"/contracte/55", "/contracte/_/index.html", "text/html"},
      {"/contracte/55/index.txt", "/contracte/_/index.txt", "text/plain"},
      {"/c/tok123/", "/c/_/index.html", "text/html"},
      {"/c/tok123/index.txt?_rsc=9", "/c/_/index.txt", "text/plain"},
      {"/sign-cert-portal/tok/chal/", "/sign-cert-portal/_/_/index.html", "text/html"},
      {"/oferte/99/edit", "/oferte/_/edit/index.html", "text/html"},
      {"/oferte/99", "", ""},                                   // only "/oferte/_/edit/" is exported
      {"/contracte%2F55%2Fedit", "/contracte/_/edit/index.html", "text/html"},  // "%2F" splits segments
      {"/a%2", "/a%2", "text/html"},                            // a "%" without two hex digits stays
      {"/a%zz", "/a%zz", "text/html"},
      {"/a%252", "/a%2", "text/html"},                          // decoded twice: "%25" + "2" gives "%2"
      {"/_next/static/chunks/app/c/%255Btoken%255D/page-671d00fed7d70ec3.js",
       "/_next/static/chunks/app/c/[token]/page-671d00fed7d70ec3.js", "text/javascript"},
      {"/start#top", "", ""},                                   // "#" is part of the path
      {"/login", "", ""},
      {"/a/b/c/d", "", ""},
      {"/stricat/", "/stricat/index.html", "text/html"},        // invalid UTF-8 replaced in pages
      {"/stricat/index.txt", "/stricat/index.txt", "text/plain"},
      {"/404.html", "/404.html", "text/html"},
      {"/404/", "/404/index.html", "text/html"},
  };
  for (const Row& row : rows) check(row);
}

// The types come from the key's extension where it has one; keys without an extension get
// different types here ("image/png" for one, "text/html" for another).
TEST_F(ResolveAssetFixture, FilesGetTheirTypes) {
  const Row rows[] = {
      {"/robots.txt", "/robots.txt", "text/plain"},
      {"/_next/static/css/app-8f2a41c7d0b3e915.css", "/_next/static/css/app-8f2a41c7d0b3e915.css", "text/css"},
      {"/icon.svg", "/icon.svg", "image/svg+xml"},  // starts "<?xml", but ".svg" is not sniffed
      {"/apple-icon.png", "/apple-icon.png", "image/png"},
      {"/romania/opengraph-image", "/romania/opengraph-image", "image/png"},
      {"/sitemap.xml", "/sitemap.xml", "text/xml"},
      {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"/sounds/moneysound.mp3", "/sounds/moneysound.mp3", "audio/mpeg"},
      {"/fonts/Poppins-Regular.ttf", "/fonts/Poppins-Regular.ttf", "application/font-sfnt"},
      {"/.well-known/apple-developer-merchantid-domain-association",
       "/.well-known/apple-developer-merchantid-domain-association", "text/html"},
      {"/index.txt", "/index.txt", "text/plain"},
  };
  for (const Row& row : rows) check(row);
}

// The root-length rule drops every result other than the root page whose length equals the root
// page's, so if any fixture file had that length, rows above that expect it would fail.
TEST_F(ResolveAssetFixture, NoOtherFileHasTheRootPageLength) {
  const std::size_t root_len = assets_test::fixture_file("/index.html").size();
  for (const std::string& key : assets_test::fixture_keys()) {
    if (key != "/index.html") {
      EXPECT_NE(assets_test::fixture_file(key).size(), root_len) << key;
    }
  }
}

// Records every key asked of the table, to check the order and cost of the search.
class RecordingSource final : public shell::AssetSource {
 public:
  // Every call is forwarded to inner_; only stored_asset is logged. keys is mutable because
  // stored_asset is const. inner_ is a reference, so the wrapped source must outlive the recorder.
  explicit RecordingSource(const shell::AssetSource& inner) : inner_(inner) {}
  void setup() override {}
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override {
    return inner_.lookup(key);
  }
  std::optional<shell::StoredAsset> stored_asset(std::string_view key) const override {
    keys.emplace_back(key);
    return inner_.stored_asset(key);
  }
  shell::KeyBounds key_bounds() const override { return inner_.key_bounds(); }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_entries() const override {
    return inner_.list_entries();
  }
  std::vector<shell::ScriptHash> script_hashes_for(std::string_view page) const override {
    return inner_.script_hashes_for(page);
  }
  mutable std::vector<std::string> keys;

 private:
  const shell::AssetSource& inner_;
};

// The segments of "/r/x/y" are "", "r", "x" and "y". The expected order shows each single
// replacement tried from the last segment back ("y", then "x", then "r") before the pair
// "/r/_/_/index.html", which is found.
TEST_F(ResolveAssetFixture, TwoVariableRouteIsReachedInPhaseTwoAfterEverySingleReplacement) {
  RecordingSource source(table);
  const shell::AssetLookup recording(source);
  ASSERT_TRUE(resolve_asset(recording, "/r/x/y").has_value());
  // The root probe finds its key at once; every other call tries four keys, the last one fewer.
  std::vector<std::string> candidates{source.keys.at(0)};
  // Index 0 is the root probe. After that each candidate path opens a group of four calls, so
  // indices 1, 5, 9 and so on hold the paths themselves.
  for (std::size_t i = 1; i < source.keys.size(); i += 4) candidates.push_back(source.keys[i]);
  const std::vector<std::string> expected{"/index.html",          "/r/x/y",
                                          "/r/x/y/index.html",    "/r/x/_/index.html",
                                          "/r/_/y/index.html",    "/_/x/y/index.html",
                                          "/r/_/_/index.html"};
  EXPECT_EQ(candidates, expected);
}

TEST_F(ResolveAssetFixture, AMissTriesEveryCandidateAndDecompressesNothing) {
  RecordingSource source(table);
  const shell::AssetLookup recording(source);
  EXPECT_FALSE(resolve_asset(recording, "/a/b/c/d").has_value());
  // The root probe, the path, the path with "/index.html", then 4 + 3 candidates,
  // each asking for its keys and ending at the root page's key.
  EXPECT_EQ(source.keys.size(), 37u);
  // One "/index.html" for the root probe and one to close each of the 9 paths gives 10.
  EXPECT_EQ(std::count(source.keys.begin(), source.keys.end(), "/index.html"), 10);
  // A miss leaves nothing decompressed in the cache, not even the root page that every path asked
  // for.
  EXPECT_EQ(recording.cache().held_values(), 0u);
}

TEST_F(ResolveAssetFixture, AHitDecompressesOnlyTheAssetSent) {
  ASSERT_TRUE(resolve_asset(lookup, "/start").has_value());
  // held_values counts decompressed values: the root key is asked for but only checked by length,
  // so only "/start/index.html" is held.
  EXPECT_EQ(lookup.cache().held_values(), 1u);  // not the root page
  ASSERT_TRUE(resolve_asset(lookup, "/contracte/55/edit").has_value());
  EXPECT_EQ(lookup.cache().held_values(), 2u);
  // "/start/" maps to the same key as "/start", so the cache already holds it and the count stays
  // at 2.
  ASSERT_TRUE(resolve_asset(lookup, "/start/").has_value());
  EXPECT_EQ(lookup.cache().held_values(), 2u);
}

// The cost of a target, counted as the lookups it makes: a lookup that finds
// nothing ends by asking for the root page's key, so that count bounds the
// paths tried (the root probe and the two plain tries among them), and every
// key asked stays within the table's longest key.
TEST_F(ResolveAssetFixture, LongTargetsTryNoCandidateThatNoKeyCanMatch) {
  const shell::KeyBounds bounds = table.key_bounds();
  // The deep case "/q/w/e/r" needs keys with more than three slashes; otherwise candidates would
  // be cut by the bounds instead of by the segment count.
  ASSERT_GT(bounds.most_slashes, 3u);
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  std::string sixteen_kb = repeat("/x", 8000);
  // "/x" × 8000 is 16000 bytes, and the resize appends 384 'y' bytes to the last segment, giving
  // exactly 16384.
  sixteen_kb.resize(16 * 1024, 'y');
  struct Case {
    std::string target;
    std::size_t most_paths;  // paths tried at most, the root probe included
  };
  const std::vector<Case> cases{
      {sixteen_kb, 3},
      {sixteen_kb + "/", 3},
      {repeat("/x", 8000) + "/index.txt?_rsc=1", 3},
      {repeat("/a.b", 5000), 2},  // a file name: no "/index.html" try
      {repeat("/a.b/", 5000), 2},
      {"/factura" + repeat("/1", 8000) + "/index.txt", 2},
      {repeat("/", 16 * 1024), 3},
      {repeat("/%2F", 4000), 3},
      {repeat("/_", 8000), 3},
      // Few segments, too long for a key: only the candidates that replace the
      // long ones by "_" are short enough to be tried ("/_/index.html", "/r/_/_/index.html",
      // "/c/_/index.html", the last two found).
      {"/" + std::string(16 * 1024, 'y'), 4},
      {"/r/" + std::string(8 * 1024, 'x') + "/" + std::string(8 * 1024, 'y'), 4},
      {"/c/" + std::string(16 * 1024, 'z') + "/", 4},
      // Deep but within the bounds: every candidate is tried, as many as segments allow.
      {"/q/w/e/r", 3 + 4 + 3},
  };
  for (const Case& c : cases) {
    RecordingSource source(table);
    const shell::AssetLookup recording(source);
    resolve_asset(recording, c.target);
    // Each tried path ends by asking for "/index.html", so counting that key counts the paths, the
    // root probe included.
    const auto paths = static_cast<std::size_t>(std::count(source.keys.begin(), source.keys.end(), "/index.html"));
    EXPECT_LE(paths, c.most_paths) << c.target.substr(0, 40) << " (" << c.target.size() << " bytes)";
    // A path asks for at most four keys, so the total is bounded by four times the allowed paths.
    EXPECT_LE(source.keys.size(), 4 * c.most_paths);
    // 11 is the length of "/index.html", the longest suffix added to a candidate.
    for (const std::string& key : source.keys) EXPECT_LE(key.size(), bounds.longest + 11);
  }
}

// The root page is 10 bytes long, so "/same" (also 10) is dropped while "/other" (3) and "/page"
// are returned. The get_real calls show that the flag turns the length check on and the number is
// the length compared against: true with 10 drops the result, false keeps it, and true with 11
// keeps it.
TEST(ResolveAssetRootLength, ResultsAsLongAsTheRootPageAreDroppedExceptTheRootItself) {
  auto built = assets_test::build_table({{"/index.html", "0123456789"},
                                         {"/same", "abcdefghij"},
                                         {"/other", "abc"},
                                         {"/page/index.html", "<p>page</p>"}});
  const shell::AssetTable table = built.table();
  const shell::AssetLookup lookup(table);
  EXPECT_FALSE(resolve_asset(lookup, "/same").has_value());
  EXPECT_EQ(resolve_asset(lookup, "/other")->bytes, "abc");
  EXPECT_EQ(resolve_asset(lookup, "/index.html")->bytes, "0123456789");
  EXPECT_EQ(resolve_asset(lookup, "/page")->bytes, "<p>page</p>");
  EXPECT_FALSE(resolve_asset(lookup, "/missing").has_value());
  EXPECT_FALSE(nerio::get_real(lookup, "/same", true, 10).has_value());
  EXPECT_EQ(nerio::get_real(lookup, "/same", false, 10)->bytes, "abcdefghij");
  EXPECT_EQ(nerio::get_real(lookup, "/same", true, 11)->bytes, "abcdefghij");
}

// A corrupted exact match is a miss: "/start" returns nothing, while "/c/x" falls through to the
// dynamic "/c/_/index.html".
TEST(ResolveAssetCorruption, ACorruptedValueIsTreatedAsMissing) {
  auto built = assets_test::build_table({{"/index.html", "<!DOCTYPE html><p>root</p>"},
                                         {"/start/index.html", "<!DOCTYPE html><p>start</p>"},
                                         {"/c/_/index.html", "<!DOCTYPE html><p>contract</p>"},
                                         {"/c/x/index.html", "<!DOCTYPE html><p>a real folder x</p>"}});
  assets_test::corrupt_value(built, "/start/index.html");
  assets_test::corrupt_value(built, "/c/x/index.html");
  const shell::AssetTable table = built.table();
  const shell::AssetLookup lookup(table);
  EXPECT_FALSE(resolve_asset(lookup, "/start").has_value());
  EXPECT_EQ(resolve_asset(lookup, "/c/x")->bytes, "<!DOCTYPE html><p>contract</p>");
}

// With no "/index.html" in the table, "/" and an unknown page miss, while a file key and a dynamic
// page are still found.
TEST(ResolveAssetWithoutRoot, FindsFilesAndNothingElse) {
  auto built = assets_test::build_table({{"/a.js", "self.a=1;"}, {"/p/_/index.html", "<p>p</p>"}});
  const shell::AssetTable table = built.table();
  const shell::AssetLookup lookup(table);
  EXPECT_FALSE(resolve_asset(lookup, "/").has_value());
  EXPECT_FALSE(resolve_asset(lookup, "/b").has_value());
  EXPECT_EQ(resolve_asset(lookup, "/a.js")->bytes, "self.a=1;");
  EXPECT_EQ(resolve_asset(lookup, "/p/slug")->bytes, "<p>p</p>");
}

// The segments start with "" for the leading slash, and keep counts the trailing segments left as
// they are. With keep 1 on {"", "a", "x.js"}, "a" becomes "_" and "/_/x.js" is asked for. With
// keep 0 and the "/index.html" suffix on {"", "a"}, the key is "/_/index.html".
TEST(TryDynamic, KeepsSegmentZeroAndTheLastKeptSegments) {
  auto built = assets_test::build_table({{"/_/x.js", "replaced a"}, {"/_/index.html", "replaced a page"}});
  const shell::AssetTable table = built.table();
  const shell::AssetLookup lookup(table);
  const std::vector<std::string_view> file{"", "a", "x.js"};
  EXPECT_EQ(nerio::try_dynamic(lookup, file, "", 1, false, 0)->bytes, "replaced a");
  const std::vector<std::string_view> two{"", "a"};
  EXPECT_FALSE(nerio::try_dynamic(lookup, two, "", 1, false, 0).has_value());  // n <= keep + 1
  EXPECT_EQ(nerio::try_dynamic(lookup, two, "/index.html", 0, false, 0)->bytes, "replaced a page");
  const std::vector<std::string_view> one{""};
  EXPECT_FALSE(nerio::try_dynamic(lookup, one, "/index.html", 0, false, 0).has_value());
}

}  // namespace
