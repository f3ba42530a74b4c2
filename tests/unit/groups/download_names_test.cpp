// The names that the save dialog offers for a download: made safe from what the page
// suggests, and free in the folder.

#include "shell/platform/gtk/gtk_downloads.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using shell::platform::gtk::safe_file_name;
using shell::platform::gtk::unique_file_name;

TEST(DownloadNames, SuggestedNamesAreMadeSafe) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "_.._.bashrc"},        // no separator survives, no leading dot
      {"..", "download"},
      {".hidden", "hidden"},
      {"  spaced  ", "spaced"},
      {"a\\b/c", "a_b_c"},
      {"tab\there\x01\x7f.txt", "tabhere.txt"},  // control characters go
      {"evil\u202Etxt.exe", "eviltxt.exe"},     // so does the right-to-left override
      {"", "download"},
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},  // invalid UTF-8 becomes replacement characters
      {"ünïcødé.txt", "ünïcødé.txt"},
  };
  for (const auto& [given, safe] : cases) EXPECT_EQ(safe_file_name(given), safe) << given;
  // Long names keep their extension and stay within 200 bytes, cut between characters.
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "é";
  const std::string safe = safe_file_name(long_name + ".pdf");
  EXPECT_LE(safe.size(), 200u);
  EXPECT_TRUE(safe.ends_with("é.pdf")) << safe;
}

TEST(DownloadNames, TakenNamesGetTheFirstFreeNumber) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("names-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  EXPECT_EQ(unique_file_name(folder, "report.pdf"), "report.pdf");
  std::ofstream(folder / "report.pdf") << "x";
  std::ofstream(folder / "report (1).pdf") << "x";
  std::filesystem::create_directory(folder / "notes");
  std::filesystem::create_symlink("/nonexistent", folder / "link.txt");
  EXPECT_EQ(unique_file_name(folder, "report.pdf"), "report (2).pdf");
  EXPECT_EQ(unique_file_name(folder, "notes"), "notes (1)");  // a folder counts as taken
  EXPECT_EQ(unique_file_name(folder, "link.txt"), "link (1).txt");  // so does a dangling link
  std::filesystem::remove_all(folder);
}

}  // namespace
