// The path commands from a page in the real web view, with their replies and rejections.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "probe_runner.h"

namespace {

using nlohmann::json;

// Maps an unset variable to an empty string, so the checks below can test with empty().
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(Paths, EachCommandWithItsReplyOrRejection) {
  // with-display gives the run a fresh HOME and XDG folders; the user folders come from
  // user-dirs.dirs there, as xdg-user-dirs writes it.
  const std::string home = env("HOME"), config = env("XDG_CONFIG_HOME");
  // Every expected path is built from these two variables, so the test stops if either is missing.
  ASSERT_FALSE(home.empty());
  ASSERT_FALSE(config.empty());
  // The temporary stream flushes and closes at the end of this statement, before the probe starts.
  // The download folder gets a non-ASCII name, and the music folder is set to the home folder
  // itself.
  std::ofstream(config + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Descărcări\"\nXDG_MUSIC_DIR=\"$HOME\"\n";
  // Desktop is not named in user-dirs.dirs, but the folder now exists, so code 18 resolves to it.
  // Videos is neither named nor present, so code 10 is refused.
  mkdir((home + "/Desktop").c_str(), 0755);

  const char* script = R"JS(
    const call = (cmd, args) => window.__WEFT_IPC__.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
    const p = window.__WEFT__.path;
    const home = await p.homeDir();
    return {
      home,
      // What the web client does before revealing its data folder.
      dataFolder: await call('plugin:path|join', {paths: [home, 'Library', 'WebKit', 'ro.nerio.desktop', 'WebsiteData']}),
      resolveDirectory: {
        home: await call('plugin:path|resolve_directory', {directory: 21}),
        homeWithPath: await call('plugin:path|resolve_directory', {directory: 21, path: 'a/../b/'}),
        download: await call('plugin:path|resolve_directory', {directory: p.BaseDirectory.Download}),
        desktop: await call('plugin:path|resolve_directory', {directory: 18}),
        music: await call('plugin:path|resolve_directory', {directory: 1}),
        videos: await call('plugin:path|resolve_directory', {directory: 10}),
        config: await call('plugin:path|resolve_directory', {directory: 3}),
        appData: await call('plugin:path|resolve_directory', {directory: 14}),
        runtime: await call('plugin:path|resolve_directory', {directory: 22}),
        unknown: await call('plugin:path|resolve_directory', {directory: 99}),
        zero: await call('plugin:path|resolve_directory', {directory: 0}),
        text: await call('plugin:path|resolve_directory', {directory: 'home'}),
        fraction: await call('plugin:path|resolve_directory', {directory: 21.5}),
        missing: await call('plugin:path|resolve_directory', {}),
        badPath: await call('plugin:path|resolve_directory', {directory: 21, path: 7}),
      },
      join: await call('plugin:path|join', {paths: ['/a/', '', 'b', '../c']}),
      joinHelper: await p.join('a', 'b'),
      joinEmpty: await call('plugin:path|join', {paths: []}),
      joinNumber: await call('plugin:path|join', {paths: ['a', 1]}),
      joinMissing: await call('plugin:path|join', {}),
      normalize: await call('plugin:path|normalize', {path: '/foo/bar//baz/asdf/quux/..'}),
      normalizeEmpty: await call('plugin:path|normalize', {path: ''}),
      normalizeNull: await call('plugin:path|normalize', {path: null}),
      resolveAbs: await call('plugin:path|resolve', {paths: ['/foo/bar', './baz']}),
      resolveRel: await call('plugin:path|resolve', {paths: ['x', '../y']}),
      dirname: await call('plugin:path|dirname', {path: '/a/b/'}),
      dirnameRoot: await call('plugin:path|dirname', {path: '/'}),
      basename: await call('plugin:path|basename', {path: '/a/b.txt'}),
      basenameExt: await call('plugin:path|basename', {path: '/a/b.txt', ext: '.txt'}),
      basenameBadExt: await call('plugin:path|basename', {path: '/a/b.txt', ext: 1}),
      extname: await call('plugin:path|extname', {path: 'index.coffee.md'}),
      extnameNone: await call('plugin:path|extname', {path: '.bashrc'}),
      isAbsolute: await call('plugin:path|is_absolute', {path: '/x'}),
      isRelative: await call('plugin:path|is_absolute', {path: 'x'}),
      isAbsoluteBytes: await call('plugin:path|is_absolute', new Uint8Array([47])),
      cwd: await call('plugin:path|resolve', {paths: []}),
    };
  )JS";
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}}, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  // These build the same {ok}/{err} wrappers that the script's call helper produces.
  auto ok = [](const std::string& v) { return json({{"ok", v}}); };
  auto err = [](const std::string& v) { return json({{"err", v}}); };
  // The homeDir helper resolves to the bare string, without the {ok} wrapper.
  EXPECT_EQ((*r)["home"], home);
  EXPECT_EQ((*r)["dataFolder"], ok(home + "/Library/WebKit/ro.nerio.desktop/WebsiteData"));
  // Worked case: homeWithPath gives "a/../b/" under home, where ".." cancels "a" and the trailing
  // slash is kept, giving home + "/b/". The music case fails because its folder equals home, and
  // the errors give 1 to 23 as the valid codes.
  const json directories = {
      {"home", ok(home)},
      {"homeWithPath", ok(home + "/b/")},
      {"download", ok(home + "/Descărcări")},
      {"desktop", ok(home + "/Desktop")},
      {"music", err("the music folder is switched off (XDG_MUSIC_DIR is the home folder)")},
      {"videos", err("the videos folder is not set up: user-dirs.dirs names no XDG_VIDEOS_DIR and there is no " + home + "/Videos")},
      {"config", ok(env("XDG_CONFIG_HOME"))},
      {"appData", ok(env("XDG_DATA_HOME") + "/ro.nerio.desktop")},
      {"runtime", ok(env("XDG_RUNTIME_DIR"))},
      {"unknown", err("unknown directory code 99: the codes are 1 to 23")},
      {"zero", err("unknown directory code 0: the codes are 1 to 23")},
      {"text", err("invalid args `directory` for command `resolve_directory`: invalid type: string \"home\", expected i64")},
      {"fraction", err("invalid args `directory` for command `resolve_directory`: invalid type: floating point `21.5`, expected i64")},
      {"missing", err("invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key directory")},
      {"badPath", err("invalid args `path` for command `resolve_directory`: invalid type: integer `7`, expected a string")},
  };
  // Only names present in the table are checked.
  for (const auto& [name, value] : directories.items()) EXPECT_EQ((*r)["resolveDirectory"][name], value) << name;
  // Worked case: join of '/a/', '', 'b', '../c' skips the empty part, and '..' removes 'b',
  // leaving '/a/c'. An empty join or normalize yields ".". For '.bashrc' the leading dot does not
  // start an extension, so extname returns "".
  const json rest = {
      {"join", ok("/a/c")},
      {"joinHelper", "a/b"},
      {"joinEmpty", ok(".")},
      {"joinNumber", err("invalid args `paths` for command `join`: invalid type: integer `1`, expected a string")},
      {"joinMissing", err("invalid args `paths` for command `join`: command join missing required key paths")},
      {"normalize", ok("/foo/bar/baz/asdf")},
      {"normalizeEmpty", ok(".")},
      {"normalizeNull", err("invalid args `path` for command `normalize`: invalid type: unit value, expected a string")},
      {"resolveAbs", ok("/foo/bar/baz")},
      {"dirname", ok("/a")},
      {"dirnameRoot", ok("/")},
      {"basename", ok("b.txt")},
      {"basenameExt", ok("b")},
      {"basenameBadExt", err("invalid args `ext` for command `basename`: invalid type: integer `1`, expected a string")},
      {"extname", ok(".md")},
      {"extnameNone", ok("")},
      {"isAbsolute", {{"ok", true}}},
      {"isRelative", {{"ok", false}}},
      {"isAbsoluteBytes",
       err("invalid args `path` for command `is_absolute`: command is_absolute expected a value for key path but the "
           "IPC call used a bytes payload")},
  };
  // resolveRel and cwd are left out of this table because they depend on the folder the program
  // runs in.
  for (const auto& [name, value] : rest.items()) EXPECT_EQ((*r)[name], value) << name;
  // Relative parts start in the program's current folder.
  const std::string cwd = (*r)["cwd"].value("ok", "");
  // resolve with no parts returns the current folder, which must be absolute for the check below.
  ASSERT_EQ(cwd.front(), '/') << (*r)["cwd"];
  // Worked case: from /home/u, the parts 'x' and '../y' cancel to /home/u/y. When the current
  // folder is "/", the prefix is dropped so the result is "/y", not "//y".
  EXPECT_EQ((*r)["resolveRel"], ok((cwd == "/" ? "" : cwd) + "/y"));
}

}  // namespace
