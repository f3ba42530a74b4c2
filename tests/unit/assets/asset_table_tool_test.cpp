// The generator's command line, export walk and export listing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/asset-table/emit.h"
#include "tools/asset-table/export_walk.h"
#include "tools/asset-table/options.h"

namespace {

namespace fs = std::filesystem;

// Prepends a program name so the options start at argv[1]. The char pointers point into args,
// which lives for the whole call.
std::expected<asset_table_tool::Options, std::string> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "asset-table");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return asset_table_tool::parse_options(argv);
}

// The options a table-generating run is given; with() appends more to them.
const std::vector<std::string> required{"--export", "out", "--blob", "t.bin", "--source", "t.cpp",
                                        "--header", "t.h", "--function", "nerio::builtin_asset_table",
                                        "--symbol", "asset_table_t"};

std::vector<std::string> with(std::vector<std::string> extra) {
  std::vector<std::string> args = required;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(AssetTableTool, ParsesItsOptions) {
  const auto o = parse(with({"--jobs", "2"}));
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->export_dir, "out");
  EXPECT_EQ(o->function, "nerio::builtin_asset_table");
  EXPECT_EQ(o->jobs, 2u);
  EXPECT_FALSE(o->listing.has_value());
  // A listing run needs only --export and --listing.
  const auto listing = parse({"--export", "out", "--listing", "t.listing"});
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_EQ(listing->listing, fs::path("t.listing"));
}

TEST(AssetTableTool, RejectsBadCommandLines) {
  // The refused lines are: no arguments, an option with no value, jobs that are not a non-negative
  // number, and an unknown option. So are function names ending in ::, starting with a digit or
  // holding a space, a symbol with a dash, and a listing with no export.
  const std::vector<std::vector<std::string>> bad{
      {},
      {"--export"},
      with({"--jobs", "two"}),
      with({"--jobs", "-1"}),
      with({"--colour", "red"}),
      with({"--function", "nerio::"}),
      with({"--function", "1table"}),
      with({"--function", "a b"}),
      with({"--symbol", "has-dash"}),
      {"--listing", "t.listing"},
  };
  for (const auto& args : bad) EXPECT_FALSE(parse(args).has_value()) << ::testing::PrintToString(args);
}

TEST(AssetTableTool, TheListingChangesWithEveryFileAndFolderAndOnlyThen) {
  // The folder and file names hold spaces, brackets, parentheses, #, $, % and +, which the listing
  // must keep as they are.
  const fs::path dir = fs::path(::testing::TempDir()) / "asset-table listing (a)[b]#$%+";
  fs::remove_all(dir);
  fs::create_directories(dir / "(auth)" / "[id]");
  std::ofstream(dir / "(auth)" / "[id]" / "page #1.js") << "self.a=1;";
  // Lists the export again on each call, so each result shows the folder as it is at that moment.
  const auto listing = [&] { return asset_table_tool::export_listing(dir, *asset_table_tool::list_export(dir)); };
  const std::string first = listing();
  EXPECT_NE(first.find("(auth)/[id]/page #1.js"), std::string::npos) << first;
  EXPECT_EQ(listing(), first);

  std::ofstream(dir / "(auth)" / "[id]" / "page #1.js") << "self.a=22;";  // another size
  const std::string changed = listing();
  EXPECT_NE(changed, first);
  // A new folder changes the listing even while it is empty.
  fs::create_directories(dir / "new folder");
  EXPECT_NE(listing(), changed);

  const fs::path out = dir.parent_path() / "listing.txt";
  ASSERT_TRUE(asset_table_tool::write_file_if_changed(out, "a").has_value());
  const auto stamp = fs::last_write_time(out);
  // Sets the file's time back an hour, so any rewrite would show as a changed time.
  fs::last_write_time(out, stamp - std::chrono::hours(1));
  ASSERT_TRUE(asset_table_tool::write_file_if_changed(out, "a").has_value());
  EXPECT_EQ(fs::last_write_time(out), stamp - std::chrono::hours(1));  // same bytes: left alone
  ASSERT_TRUE(asset_table_tool::write_file_if_changed(out, "b").has_value());
  EXPECT_NE(fs::last_write_time(out), stamp - std::chrono::hours(1));
  fs::remove_all(dir);
  fs::remove(out);
}

TEST(AssetTableTool, WalksDotFoldersAndWatchesEveryFolderAndFile) {
  const fs::path dir = fs::path(::testing::TempDir()) / "asset-table-walk";
  fs::remove_all(dir);
  fs::create_directories(dir / ".well-known");
  fs::create_directories(dir / "c" / "_");
  fs::create_directories(dir / "empty");
  std::ofstream(dir / ".well-known" / "verify") << "v";
  std::ofstream(dir / "c" / "_" / "index.html") << "<p>c</p>";
  std::ofstream(dir / "robots.txt") << "r";
  // A link to a file that does not exist, which the walk must leave out.
  fs::create_symlink(dir / "missing", dir / "dangling");

  const auto content = asset_table_tool::list_export(dir);
  ASSERT_TRUE(content.has_value()) << content.error();
  std::vector<std::string> keys;
  for (const auto& f : content->files) keys.push_back(f.key);
  // Keys start with / and include the dot folder. The empty folder and the dangling link give no
  // keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"/.well-known/verify", "/c/_/index.html", "/robots.txt"}));
  EXPECT_EQ(content->watched.size(), 1u + 4u + 3u);  // the export, 4 folders, 3 files

  // An export path that is a file, or that does not exist, is refused.
  EXPECT_FALSE(asset_table_tool::list_export(dir / "robots.txt").has_value());
  EXPECT_FALSE(asset_table_tool::list_export(dir / "nowhere").has_value());
  fs::remove_all(dir);
}

}  // namespace
