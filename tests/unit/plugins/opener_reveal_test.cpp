// reveal_item_in_dir over a stand-in for the desktop services: what the file manager is
// asked to show, which folders open when it does not answer, and what is refused first.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/app/app.h"
#include "shell/plugins/opener/desktop_launcher.h"

namespace shell::plugins {
namespace {

// Shared by the fixture and every FakeLauncher it creates, so the requests stay readable after the
// plugin is gone and keep adding up across several reveal calls in one test.
struct Launched {
  std::vector<std::vector<std::string>> shown;  // each show_items call
  std::vector<std::string> opened;              // each open_uri call
};

// Answers at once: the file manager as configured, every open as configured.
class FakeLauncher : public DesktopLauncher {
 public:
  // Keeps only a reference to the log, so the Launched must outlive the fake. Only an open whose
  // URI equals failing_open exactly is answered with an error.
  FakeLauncher(Launched& log, bool file_manager, std::string failing_open = "")
      : log_(log), file_manager_(file_manager), failing_open_(std::move(failing_open)) {}
  void open_uri(const std::string& uri, LaunchDone done) override {
    log_.opened.push_back(uri);
    // The URI is logged before the outcome is decided, so a failing open still shows up in opened.
    if (uri == failing_open_) return done(std::unexpected("no handler"));
    done({});
  }
  void show_items(const std::vector<std::string>& uris, LaunchDone done) override {
    log_.shown.push_back(uris);
    // The error mimics the bus reporting that no file manager service exists; the tests expect the
    // plugin to fall back to opening containing folders then.
    if (file_manager_) return done({});
    done(std::unexpected("org.freedesktop.DBus.Error.ServiceUnknown"));
  }

 private:
  Launched& log_;
  bool file_manager_;
  std::string failing_open_;
};

struct Answer {
  bool ok = false;
  std::string json;
};

class Reveal : public testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps parallel test processes apart. "Website Data" has a space so that the expected
    // URIs can check percent-encoding.
    dir_ = std::filesystem::temp_directory_path() / ("opener-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "data" / "Website Data");
    std::ofstream(dir_ / "data" / "a.txt") << "a";
    std::ofstream(dir_ / "b.txt") << "b";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Each call builds a fresh plugin around a new fake but the same launched_ log. The answer is
  // only filled if the reply arrives before invoke returns, which the fake's immediate callbacks
  // allow.
  Answer reveal(const Json& args, bool file_manager, std::string failing_open = "") {
    auto plugin = opener_with(std::make_unique<FakeLauncher>(launched_, file_manager, std::move(failing_open)));
    Answer answer;
    CommandCall call{"plugin:opener|reveal_item_in_dir", args, "main", "main", nullptr,
                     Reply([&answer](bool ok, std::string json) { answer = {ok, std::move(json)}; }), {}};
    plugin->invoke("reveal_item_in_dir", call, AppHandle(nullptr));  // revealing reads nothing of the app
    return answer;
  }
  // Adds no escaping, so it matches only paths without characters that need it; the space case is
  // therefore written already encoded by the caller.
  std::string uri(const std::filesystem::path& p) const { return "file://" + p.string(); }

  std::filesystem::path dir_;
  Launched launched_;
};

TEST_F(Reveal, TheFileManagerIsAskedForEveryItemAtOnce) {
  // The folder is passed with a trailing slash while the expected URI has none, so the plugin
  // drops it. Both items go out in one show_items call.
  Answer a = reveal({{"paths", {(dir_ / "data" / "a.txt").string(), (dir_ / "data" / "Website Data/").string()}}}, true);
  EXPECT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");
  ASSERT_EQ(launched_.shown.size(), 1u);
  EXPECT_EQ(launched_.shown[0], (std::vector<std::string>{uri(dir_ / "data" / "a.txt"), uri(dir_ / "data" / "Website%20Data")}));
  EXPECT_TRUE(launched_.opened.empty());
}

// Three items in two folders: a.txt and "Website Data" both sit in dir_/data, b.txt in dir_. Each
// folder opens once, in the order first met.
TEST_F(Reveal, WithoutAFileManagerEachContainingFolderOpensOnce) {
  Answer a = reveal({{"paths", {(dir_ / "data" / "a.txt").string(), (dir_ / "data" / "Website Data").string(),
                                (dir_ / "b.txt").string()}}},
                    false);
  EXPECT_TRUE(a.ok) << a.json;
  EXPECT_EQ(launched_.opened, (std::vector<std::string>{uri(dir_ / "data"), uri(dir_)}));
}

// The data folder fails first; b.txt's folder never opens, so the first failure ends the reveal
// and becomes the answer.
TEST_F(Reveal, AFolderThatWillNotOpenIsTheAnswerAndTheRestIsLeft) {
  Answer a = reveal({{"paths", {(dir_ / "data" / "a.txt").string(), (dir_ / "b.txt").string()}}}, false,
                    uri(dir_ / "data"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, Json("Failed to reveal " + uri(dir_ / "data") + ": no handler").dump());
  EXPECT_EQ(launched_.opened, std::vector<std::string>{uri(dir_ / "data")});
}

// Every case fails and the log stays empty for all of them, even the one whose first path exists,
// so every check runs before the launcher is reached.
TEST_F(Reveal, BadRequestsAreRefusedBeforeAnythingIsShown) {
  const std::string missing = (dir_ / "missing.txt").string();
  struct Case {
    Json args;
    std::string answer;
  };
  const Case cases[] = {
      {{{"paths", {(dir_ / "b.txt").string(), missing}}}, "Failed to reveal " + missing + ": the path does not exist"},
      {{{"paths", Json::array()}}, "invalid args `paths` for command `reveal_item_in_dir`: expected at least one path"},
      {{{"paths", {""}}}, "invalid args `paths` for command `reveal_item_in_dir`: an empty path names no item"},
      {{{"paths", "/tmp"}},
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", expected a sequence"},
      {Json::object(),
       "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir missing required key paths"},
  };
  for (const Case& c : cases) {
    // Labels any failing expectation with the arguments of the case in progress.
    SCOPED_TRACE(c.args.dump());
    Answer a = reveal(c.args, true);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, Json(c.answer).dump());
  }
  EXPECT_TRUE(launched_.shown.empty());
  EXPECT_TRUE(launched_.opened.empty());
}

}  // namespace
}  // namespace shell::plugins
