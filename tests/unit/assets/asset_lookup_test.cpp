/*
 * Tests how AssetLookup turns a request path into an asset over a small in-memory table. It covers
 * the fallback from the exact key to .html, to the folder's index.html and then to the root page,
 * as well as slash trimming and percent-decoding. It also covers values that fail to decompress,
 * which count as absent, lossy reading of HTML keys and the reported MIME type. The fixture builds
 * the table for each test and damages one value in SetUp.
 */
#include "shell/assets/asset_lookup.h"

#include <gtest/gtest.h>

#include "tests/unit/assets/memory_table.h"

namespace {

const std::string fffd = "\xEF\xBF\xBD";

class AssetLookupTest : public ::testing::Test {
 protected:
  // x has every form and y and z fewer, so each missing form shows which one the lookup tries
  // next.
  shell::BuiltAssetTable built = assets_test::build_table({
      {"/index.html", "<!DOCTYPE html><p>root</p>"},
      {"/x", "x itself"},
      {"/x.html", "x with .html"},
      {"/x/index.html", "x folder page"},
      {"/y.html", "y with .html"},
      {"/y/index.html", "y folder page"},
      {"/z/index.html", "z folder page"},
      {"/start/index.html", "<!DOCTYPE html><p>start</p>"},
      {"/[id].js", "self.id=1;"},
      {"/code.js.html", "let code;"},
      {"/bad.html", "a\x80z"},
      {"/bad.txt", "a\x80z"},
      {"/q", "corrupted below"},
      {"/q.html", "q with .html"},
  });
  // Damages /q's stored value, so a request for /q must fall through to /q.html.
  void SetUp() override { assets_test::corrupt_value(built, "/q"); }
  shell::AssetTable table = built.table();
  shell::AssetLookup lookup{table};

  std::string bytes(std::string_view path) {
    const auto found = lookup.get(path);
    return found ? found->bytes.str() : "<none>";
  }
};

// /w and /START match no form, since keys compare case by case, so both end on the root page.
TEST_F(AssetLookupTest, TriesThePathThenHtmlThenIndexThenTheRootPage) {
  EXPECT_EQ(bytes("/x"), "x itself");
  EXPECT_EQ(bytes("/y"), "y with .html");
  EXPECT_EQ(bytes("/z"), "z folder page");
  EXPECT_EQ(bytes("/w"), "<!DOCTYPE html><p>root</p>");
  EXPECT_EQ(bytes("/START"), "<!DOCTYPE html><p>root</p>");
}

TEST_F(AssetLookupTest, RemovesOneTrailingAndOneLeadingSlash) {
  EXPECT_EQ(bytes("/start/"), "<!DOCTYPE html><p>start</p>");
  EXPECT_EQ(bytes("start"), "<!DOCTYPE html><p>start</p>");
  EXPECT_EQ(bytes("/x/"), "x itself");
  EXPECT_EQ(bytes("/x//"), "<!DOCTYPE html><p>root</p>");   // "/x/" is no key, nor are its variants
  EXPECT_EQ(bytes("//x"), "x itself");  // one "/" removed leaves "/x", which is its own key
  EXPECT_EQ(bytes(""), "<!DOCTYPE html><p>root</p>");
  EXPECT_EQ(bytes("/"), "<!DOCTYPE html><p>root</p>");
}

TEST_F(AssetLookupTest, PercentDecodesThePath) {
  EXPECT_EQ(bytes("/%5Bid%5D.js"), "self.id=1;");
  EXPECT_EQ(bytes("/%5bid%5d.js"), "self.id=1;");
  EXPECT_EQ(bytes("/%78"), "x itself");
}

TEST_F(AssetLookupTest, AValueThatFailsToDecompressCountsAsMissing) {
  EXPECT_EQ(bytes("/q"), "q with .html");
}

// Only assets found under an .html key have their invalid bytes replaced. /bad.txt comes back byte
// for byte.
TEST_F(AssetLookupTest, ReadsHtmlKeysAsLossyUtf8AndLeavesOthersAlone) {
  EXPECT_EQ(bytes("/bad.html"), "a" + fffd + "z");
  EXPECT_EQ(bytes("/bad"), "a" + fffd + "z");  // found as "/bad.html"
  EXPECT_EQ(bytes("/bad.txt"), "a\x80z");
}

// The key ends in .html but the type is text/javascript, so the key's extension does not set the
// type. This asset also carries no CSP.
TEST_F(AssetLookupTest, NamesTheTypeFromContentAndPNotFromTheKey) {
  const auto code = lookup.get("/code.js");  // found under "/code.js.html"
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->mime_type, "text/javascript");
  EXPECT_EQ(lookup.get("/start")->mime_type, "text/html");
  EXPECT_EQ(lookup.get("/bad.txt")->mime_type, "text/plain");
  EXPECT_EQ(lookup.get("/[id].js")->mime_type, "text/javascript");
  EXPECT_FALSE(code->csp.has_value());
}

// Without /index.html there is no root page to fall back to, so unknown paths and / find nothing.
TEST(AssetLookupWithoutRoot, FindsNothingWhenNoKeyMatches) {
  const auto built = assets_test::build_table({{"/a.js", "1"}});
  const shell::AssetTable table = built.table();
  const shell::AssetLookup lookup(table);
  EXPECT_FALSE(lookup.get("/b").has_value());
  EXPECT_FALSE(lookup.get("/").has_value());
  EXPECT_TRUE(lookup.get("/a.js").has_value());
}

}  // namespace
