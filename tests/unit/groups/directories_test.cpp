// The standard folders by code, over surroundings that each case sets up.

#include "shell/platform/directories.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace shell::platform {
namespace {

// A fake environment for resolve_base_directory. Each field backs one DirectorySources callback,
// and the defaults give an account home and an executable so cases only set what they test.
struct Surroundings {
  std::map<std::string, std::string> env;
  std::optional<std::string> account_home = "/home/account";
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  std::optional<std::string> exe = "/opt/nerio/bin/nerio";

  // The callbacks capture this, so the returned sources read this object's current fields and must
  // not outlive it.
  DirectorySources sources() const {
    DirectorySources s;
    s.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    s.account_home = [this] { return account_home; };
    s.read_file = [this](const std::string& path) -> std::optional<std::string> {
      auto it = files.find(path);
      return it == files.end() ? std::nullopt : std::optional(it->second);
    };
    s.is_directory = [this](const std::string& path) { return folders.contains(path); };
    s.executable_path = [this] { return exe; };
    return s;
  }
};

constexpr const char* kId = "ro.nerio.desktop";

// Errors are folded into an "ERROR "-prefixed string so each case compares one expected text.
std::string resolve(const Surroundings& s, BaseDirectory d) {
  auto r = resolve_base_directory(d, kId, s.sources());
  return r ? *r : "ERROR " + r.error();
}

// Only codes 1 to 23 map to a folder; 0, 24, negatives and large values give nothing.
TEST(BaseDirectories, CodesAreOneToTwentyThree) {
  EXPECT_EQ(base_directory_from_code(21), BaseDirectory::home);
  EXPECT_EQ(base_directory_from_code(1), BaseDirectory::audio);
  EXPECT_EQ(base_directory_from_code(23), BaseDirectory::templates);
  for (std::int64_t bad : {0, 24, -1, 1000}) EXPECT_FALSE(base_directory_from_code(bad)) << bad;
}

// A trailing slash is trimmed from HOME and TMPDIR ("/home/ana/" becomes "/home/ana"). The font
// folder is the data folder plus "/fonts", the app folders append the identifier, and the resource
// folder is the executable's folder.
TEST(BaseDirectories, FromTheXdgVariablesOrTheirDefaults) {
  Surroundings plain;
  plain.env = {{"HOME", "/home/ana/"}};
  Surroundings xdg;
  xdg.env = {{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/x/config"}, {"XDG_DATA_HOME", "/x/data"},
             {"XDG_CACHE_HOME", "/x/cache"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"XDG_BIN_HOME", "/x/bin"},
             {"TMPDIR", "/var/tmp/"}};
  // Relative or empty values fall back to the defaults, and the runtime folder has no default, so
  // it fails.
  Surroundings relative;  // relative values do not count
  relative.env = {{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "x/config"}, {"XDG_DATA_HOME", ""}, {"TMPDIR", "tmp"},
                  {"XDG_RUNTIME_DIR", "run"}};
  const std::tuple<const Surroundings*, BaseDirectory, const char*> cases[] = {
      {&plain, BaseDirectory::home, "/home/ana"},
      {&plain, BaseDirectory::config, "/home/ana/.config"},
      {&plain, BaseDirectory::data, "/home/ana/.local/share"},
      {&plain, BaseDirectory::local_data, "/home/ana/.local/share"},
      {&plain, BaseDirectory::cache, "/home/ana/.cache"},
      {&plain, BaseDirectory::font, "/home/ana/.local/share/fonts"},
      {&plain, BaseDirectory::executable, "/home/ana/.local/bin"},
      {&plain, BaseDirectory::temp, "/tmp"},
      {&plain, BaseDirectory::runtime, "ERROR the runtime folder is not known: XDG_RUNTIME_DIR is not set"},
      {&plain, BaseDirectory::app_config, "/home/ana/.config/ro.nerio.desktop"},
      {&plain, BaseDirectory::app_data, "/home/ana/.local/share/ro.nerio.desktop"},
      {&plain, BaseDirectory::app_local_data, "/home/ana/.local/share/ro.nerio.desktop"},
      {&plain, BaseDirectory::app_cache, "/home/ana/.cache/ro.nerio.desktop"},
      {&plain, BaseDirectory::app_log, "/home/ana/.local/share/ro.nerio.desktop/logs"},
      {&plain, BaseDirectory::resource, "/opt/nerio/bin"},
      {&xdg, BaseDirectory::config, "/x/config"},
      {&xdg, BaseDirectory::data, "/x/data"},
      {&xdg, BaseDirectory::cache, "/x/cache"},
      {&xdg, BaseDirectory::font, "/x/data/fonts"},
      {&xdg, BaseDirectory::executable, "/x/bin"},
      {&xdg, BaseDirectory::runtime, "/run/user/1000"},
      {&xdg, BaseDirectory::temp, "/var/tmp"},
      {&xdg, BaseDirectory::app_cache, "/x/cache/ro.nerio.desktop"},
      {&relative, BaseDirectory::config, "/home/ana/.config"},
      {&relative, BaseDirectory::data, "/home/ana/.local/share"},
      {&relative, BaseDirectory::temp, "/tmp"},
      {&relative, BaseDirectory::runtime, "ERROR the runtime folder is not known: XDG_RUNTIME_DIR is not set"},
  };
  for (const auto& [s, d, expected] : cases) EXPECT_EQ(resolve(*s, d), expected) << static_cast<int>(d);
}

TEST(BaseDirectories, HomeFallsBackToTheAccountAndFailsClearly) {
  Surroundings s;
  EXPECT_EQ(resolve(s, BaseDirectory::home), "/home/account");
  // A relative HOME is ignored in favour of the account's home.
  s.env = {{"HOME", "relative"}};
  EXPECT_EQ(resolve(s, BaseDirectory::home), "/home/account");
  s.account_home = std::nullopt;
  EXPECT_EQ(resolve(s, BaseDirectory::home), "ERROR the home folder is not known: HOME is not set and the account names none");
  // The download folder depends on the home folder, so it fails with the same message.
  EXPECT_EQ(resolve(s, BaseDirectory::download), "ERROR the home folder is not known: HOME is not set and the account names none");
  s.exe = std::nullopt;
  EXPECT_EQ(resolve(s, BaseDirectory::resource), "ERROR the program's own folder is not known");
}

TEST(BaseDirectories, UserFoldersFromUserDirsOrTheUsualFolderWhenItExists) {
  Surroundings s;
  s.env = {{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/cfg"}};
  // The file is read from XDG_CONFIG_HOME. In it "$HOME" is expanded and a trailing slash trimmed,
  // spaces around the name and "=" are allowed, a later line for the same name wins, and commented
  // lines are skipped. A relative value or "$HOMEvideos" does not count.
  s.files["/cfg/user-dirs.dirs"] =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Birou\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Descărcări/\"\n"
      "  XDG_DOCUMENTS_DIR = \"/srv/docs\"\n"
      "XDG_MUSIC_DIR=\"$HOME\"\n"
      "XDG_PICTURES_DIR=\"relative/pics\"\n"
      "XDG_VIDEOS_DIR=\"$HOMEvideos\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/T1\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/T2\"\n"
      "#XDG_PUBLICSHARE_DIR=\"$HOME/Pub\"\n";
  // These folders exist, so pictures and public share fall back to them when the file gives no
  // usable line.
  s.folders = {"/home/ana/Pictures", "/home/ana/Public"};
  const std::pair<BaseDirectory, const char*> cases[] = {
      {BaseDirectory::desktop, "/home/ana/Birou"},
      {BaseDirectory::download, "/home/ana/Descărcări"},
      {BaseDirectory::document, "/srv/docs"},
      {BaseDirectory::audio, "ERROR the music folder is switched off (XDG_MUSIC_DIR is the home folder)"},
      {BaseDirectory::picture, "/home/ana/Pictures"},  // the line does not count; the usual folder exists
      {BaseDirectory::video,
       "ERROR the videos folder is not set up: user-dirs.dirs names no XDG_VIDEOS_DIR and there is no /home/ana/Videos"},
      {BaseDirectory::templates, "/home/ana/T2"},
      {BaseDirectory::public_share, "/home/ana/Public"},
  };
  for (const auto& [d, expected] : cases) EXPECT_EQ(resolve(s, d), expected) << static_cast<int>(d);

  // With no file, a usual folder is used only if it exists; otherwise the error names the missing
  // folder.
  Surroundings none;  // no user-dirs.dirs at all
  none.env = {{"HOME", "/home/ana"}};
  none.folders = {"/home/ana/Desktop"};
  EXPECT_EQ(resolve(none, BaseDirectory::desktop), "/home/ana/Desktop");
  EXPECT_EQ(resolve(none, BaseDirectory::download),
            "ERROR the download folder is not set up: user-dirs.dirs names no XDG_DOWNLOAD_DIR and there is no /home/ana/Downloads");
}

// Folders of the application's own need a non-empty identifier to append.
TEST(BaseDirectories, AppFoldersNeedAnIdentifier) {
  Surroundings s;
  s.env = {{"HOME", "/home/ana"}};
  auto r = resolve_base_directory(BaseDirectory::app_data, "", s.sources());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the application has no identifier for its own folders");
}

}  // namespace
}  // namespace shell::platform
