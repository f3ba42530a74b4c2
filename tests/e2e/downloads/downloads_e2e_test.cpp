// Downloads from a page in the real web view. The program's own page gets the save dialog
// (answered by a stand-in for the desktop's file-chooser portal); a page of another origin
// and a frame of another origin get nothing written, and no file that was there before is
// replaced or removed unless the user chose it in the dialog.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "probe_runner.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A child process that runs until the test ends.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 400; ++i) {  // generous: a loaded machine starts Python slowly
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Every regular file under the folder, by path relative to it, with its content.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (relative.starts_with(".cache") || relative.starts_with(".local") || relative.starts_with("Library"))
      continue;  // WebKit's own caches and the program's website data
    if (entry.is_directory()) found[relative + "/"] = "";
    else found[relative] = read_file(entry.path());
  }
  return found;
}

TEST(Downloads, OnlyTheProgramsOwnPagesReachTheDialogAndNothingIsWrittenOrRemovedWithoutIt) {
  const fs::path home = std::getenv("HOME");
  const fs::path downloads = home / "Downloads";
  const fs::path scratch = home.parent_path() / "downloads-test";
  fs::create_directories(downloads);
  fs::create_directories(scratch);
  // Files and folders of the names the pages ask for, there before anything starts.
  const std::map<std::string, std::string> before = {
      {"Downloads/report.txt", "old report"},   {"Downloads/victim.txt", "victim"},
      {"Downloads/blob.desktop", "own desktop"}, {"Downloads/data.txt", "own data"},
      {"Downloads/top-attach.so", "own so"},     {"Downloads/frame-attach.so", "own frame so"},
      {"Downloads/frame-link.so", "own link so"}, {"blob.desktop", "home desktop"},
      {"top-attach.so", "home so"},              {"victim2.pdf", "victim2"}};
  for (const auto& [path, text] : before) write_file(home / path, text);
  fs::create_directories(home / "Music");
  fs::create_directories(downloads / "Music");

  const fs::path answer = scratch / "answer", portal_log = scratch / "portal.log", site_log = scratch / "site.log";
  write_file(answer, "cancel");
  Child portal({"/usr/bin/python3", PORTAL_DOUBLE, answer.string(), portal_log.string(), (scratch / "portal.ready").string()});
  Child site({"/usr/bin/python3", FOREIGN_SITE, "8765", site_log.string()});
  ASSERT_TRUE(wait_for_file(scratch / "portal.ready"));

  // The window first shows a page of another origin, which tries three ways to download
  // and then returns to the program's start page, where the script runs.
  const std::string script = R"JS(
    const host = async (command) => (await window.__WEFT_IPC__.invoke('plugin:tray|set_tooltip', {command})).out;
    const sleep = (ms) => new Promise(r => setTimeout(r, ms));
    const until = async (test) => { for (let i = 0; i < 600; i++) { if (await test()) return true; await sleep(50); } return false; };
    const answer = (text) => host("printf '%s' '" + text + "' > ANSWER");
    const dialogs = async () => (await host('cat PORTAL_LOG 2>/dev/null')).split('\n').filter(l => l).map(l => JSON.parse(l));
    const exists = async (path) => (await host("test -e '" + path + "' && echo yes")).trim() === 'yes';
    const read = async (path) => await host("cat '" + path + "'");
    const save = (href, name) => {
      const a = document.createElement('a'); a.href = href; a.download = name; document.body.appendChild(a); a.click();
    };
    const r = {back: location.href};
    // 1. The window's own navigation to a file of the service: the user cancels.
    await answer('cancel');
    location.href = 'http://localhost:8765/attach/report.txt';
    r.asked1 = await until(async () => (await dialogs()).length === 1);
    // 2. The same file again, saved under a new name the user chose.
    await answer('DOWNLOADS/chosen.txt');
    location.href = 'http://localhost:8765/attach/report.txt';
    r.saved2 = await until(() => exists('DOWNLOADS/chosen.txt'));
    r.content2 = await read('DOWNLOADS/chosen.txt');
    // 3. A file the page made (a blob), saved over an existing file the user chose.
    await answer('DOWNLOADS/victim.txt');
    save(URL.createObjectURL(new Blob(['own blob'])), 'blob.txt');
    r.saved3 = await until(async () => (await read('DOWNLOADS/victim.txt')) === 'own blob');
    // 4. A data: address: no page can be told from it, so it is refused even here.
    save('data:text/plain,own-data', 'data.txt');
    // 5. A name that climbs out of the folder and hides itself: offered made safe; cancelled.
    await answer('cancel');
    location.href = 'http://localhost:8765/attach/..%2F..%2F.bashrc%01';
    r.asked5 = await until(async () => (await dialogs()).length === 4);
    // 6. A frame of another origin tries the same.
    const told = new Promise(done => window.addEventListener('message', e => e.data && e.data.frame === 'hostile' && done(true)));
    const frame = document.createElement('iframe');
    frame.src = 'http://localhost:8765/frame.html';
    document.body.appendChild(frame);
    r.frameTold = await told;
    r.frameNavigated = await until(async () => (await host('cat SITE_LOG')).includes('/attach/frame-attach.so'));
    // 7. A last download of the page's own, answered: everything the frame and the data:
    // address started reached the program before it.
    await answer('DOWNLOADS/last.txt');
    save(URL.createObjectURL(new Blob(['last'])), 'last.txt');
    r.saved7 = await until(() => exists('DOWNLOADS/last.txt'));
    r.dialogs = await dialogs();
    return r;
  )JS";
  std::string body = script;
  const std::map<std::string, std::string> names = {
      {"ANSWER", answer.string()}, {"PORTAL_LOG", portal_log.string()}, {"SITE_LOG", site_log.string()},
      {"DOWNLOADS", downloads.string()}};
  for (const auto& [name, text] : names)
    for (auto pos = body.find(name); pos != std::string::npos; pos = body.find(name, pos + text.size()))
      body.replace(pos, name.size(), text);
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "page"},
                            {"NERIO_E2E_HOST", "1"},
                            {"SDL_AUDIODRIVER", "dummy"},
                            {"GDK_DEBUG", "portals"},
                            {"NERIO_E2E_NAVIGATE", "http://localhost:8765/top.html"}},
                           {}, "try {" + body + "} catch (e) { return {thrown: String(e)}; }");
  auto result = run.result();
  ASSERT_TRUE(result) << "status " << run.exit_status << " signal " << run.signal << "\n" << run.out << run.err << "\nportal: " << read_file(portal_log) << "\nsite: " << read_file(site_log);
  const json& r = *result;
  EXPECT_FALSE(r.contains("thrown")) << r;
  EXPECT_EQ(r["back"], "http://localhost:1430/start/?back");
  EXPECT_EQ(r["asked1"], true);
  EXPECT_EQ(r["saved2"], true);
  EXPECT_EQ(r["content2"], "from localhost:8765 report.txt");
  EXPECT_EQ(r["saved3"], true);
  EXPECT_EQ(r["asked5"], true);
  EXPECT_EQ(r["frameTold"], true);
  EXPECT_EQ(r["frameNavigated"], true);
  EXPECT_EQ(r["saved7"], true);

  // The dialog came up for the five downloads of the program's own page only, each
  // offering the Downloads folder and a safe name that is free there.
  ASSERT_EQ(r["dialogs"].size(), 5u) << r["dialogs"];
  const std::vector<std::string> offered = {"report (1).txt", "report (1).txt", "blob.txt", "bashrc_", "last.txt"};
  for (std::size_t i = 0; i < offered.size(); ++i) {
    EXPECT_EQ(r["dialogs"][i]["current_name"], offered[i]) << r["dialogs"][i];
    EXPECT_EQ(r["dialogs"][i]["current_folder"], downloads.string()) << r["dialogs"][i];
  }

  // The refusals, each before anything was written: the other origin's page sending the
  // window to a file, the own page's data: address, and the frame's document (frames are
  // never saved). WebKit does not always start the other page's and the frame's link
  // downloads (one right after another); those it starts are refused too, and the files on
  // disk below show that none of them wrote anything.
  for (const char* refused : {"download of http://localhost:8765/attach/top-attach.so refused",
                              "download of data:text/plain,own-data refused",
                              "download of http://localhost:8765/attach/frame-attach.so refused"})
    EXPECT_NE(run.err.find(refused), std::string::npos) << refused << "\n" << run.err;

  // What is on disk: what was there, but for the file the user chose to replace, and the
  // two files the user saved; no temporary file left, nothing removed.
  auto after = files_under(home);
  std::map<std::string, std::string> expected = {
      {"Downloads/", ""}, {"Downloads/Music/", ""}, {"Music/", ""},
      {"Downloads/chosen.txt", "from localhost:8765 report.txt"}, {"Downloads/last.txt", "last"}};
  for (const auto& [path, text] : before) expected[path] = text;
  expected["Downloads/victim.txt"] = "own blob";
  EXPECT_EQ(after, expected);
}

}  // namespace
