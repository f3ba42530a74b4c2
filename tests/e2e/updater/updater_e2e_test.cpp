// The updater end to end: a page of the program checks, downloads and installs through
// the page-side interface, against a real HTTPS host at the compiled-in update address.
// The program runs from a copy in a folder of its own, so each case can see whether its
// executable was replaced or left exactly as it was.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "../../unit/updater/scratch.h"
#include "host_process.h"
#include "probe_runner.h"
#include "shell/util/base64.h"

namespace {

using nlohmann::json;
using namespace updater_test;
namespace fs = std::filesystem;

const std::string kHost = UPDATE_HOST;
const std::string kBase = "https://" + kHost + "/";

// The HTTPS host for the whole run, serving the files of one folder.
class UpdateHost {
 public:
  static UpdateHost& get() {
    static UpdateHost host;
    return host;
  }
  const std::string& root() const { return root_.dir(); }
  // Clears the folder, so that a case starts from nothing.
  void clear() {
    for (const auto& e : fs::directory_iterator(root_.dir())) fs::remove_all(e.path());
    fs::create_directory(root_.path("desktop"));
  }
  void put(const std::string& name, const std::string& bytes) { write_file(root_.path(name), bytes); }
 private:
  UpdateHost()
      : process_("HTTPS host", {HTTPS_HOST_SCRIPT, root_.dir(), update_host_credentials().first,
                                update_host_credentials().second, kHost}) {}
  Scratch root_;  // made before the host that serves it
  HostProcess process_;
};

// A copy of the test program in a folder of its own; the file an update replaces.
class InstalledProgram {
 public:
  explicit InstalledProgram(const std::string& folder) : path_(folder + "/nerio") {
    fs::copy_file(PROBE_PATH, path_);
    chmod(path_.c_str(), 0750);
    original_ = read_file(path_);
    stat(path_.c_str(), &original_stat_);
  }
  const std::string& path() const { return path_; }
  std::string folder() const { return fs::path(path_).parent_path(); }

  // The same file, byte for byte, and nothing else in its folder.
  void expect_intact() const {
    struct stat now;
    ASSERT_EQ(stat(path_.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, original_stat_.st_ino) << "the executable was replaced";
    EXPECT_TRUE(read_file(path_) == original_) << "the executable changed";
    EXPECT_EQ(now.st_mode & 07777, 0750u);
    expect_alone();
  }
  void expect_replaced_by(const std::string& package) const {
    EXPECT_TRUE(read_file(path_) == package) << "the executable is not the package";
    struct stat now;
    ASSERT_EQ(stat(path_.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0750u) << "the new executable keeps the old one's mode";
    expect_alone();
  }
  void expect_alone() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"nerio"}) << "a temporary file was left beside the executable";
  }

 private:
  std::string path_;
  std::string original_;
  struct stat original_stat_ {};
};

// What the page saw: the check's answer or error, the progress events and the
// installation's outcome.
const char* kCheckAndInstall = R"JS(
  const out = { events: [] };
  let update;
  try {
    update = await window.__WEFT__.updater.check();
  } catch (e) {
    out.checkError = e;
    return out;
  }
  if (!update) { out.update = null; return out; }
  out.update = { version: update.version, currentVersion: update.currentVersion, body: update.body, date: update.date };
  try {
    out.installed = await update.downloadAndInstall((event) => out.events.push(event));
  } catch (e) {
    out.installError = e;
  }
  return out;
)JS";

// The update package of the good cases: a small program that says it ran, padded so that
// its download comes in several pieces.
std::string new_executable() {
  std::string script = "#!/bin/sh\necho \"NEW EXECUTABLE RAN $*\"\nexit 0\n";
  std::string padding;
  for (int i = 0; padding.size() < 1'500'000; ++i) padding += "# padding line " + std::to_string(i) + "\n";
  return script + padding;
}

std::string manifest(const std::string& version, const std::string& url, const std::string& signature_file) {
  json m = {{"version", version},
            {"notes", "Facturi mai rapide"},
            {"pub_date", "2026-05-04T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", shell::base64_encode(bytes_of(signature_file))}}}}}};
  return m.dump(2);
}

class Updater : public ::testing::Test {
 public:
  void SetUp() override {
    UpdateHost::get().clear();
    program_dir_ = scratch_.path("app");
    fs::create_directory(program_dir_);
  }
  // Places the package on the host and returns its signature file, made with the
  // program's test key unless another is given, with the trusted comment that names the
  // release (an empty comment: minisign's own, which names none).
  std::string publish_package(const std::string& name, const std::string& bytes, const std::string& secret_key = TEST_SECRET_KEY,
                              bool legacy = false, const std::string& comment = "version:1.4.0 file:nerio-1.4.0") {
    std::string file = scratch_.path(name);
    write_file(file, bytes);
    KeyPair key{"", secret_key};
    std::string signature = sign(key, file, legacy, comment);
    UpdateHost::get().put(name, bytes);
    return signature;
  }
  void publish_manifest(const std::string& text) { UpdateHost::get().put("desktop/latest.json", text); }

  json run_page(const InstalledProgram& program, const std::string& script = kCheckAndInstall) {
    ProbeRun run = run_probe_at(program.path(), {{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}}, {},
                                     script);
    last_run_ = run.out + run.err;
    auto r = run.result();
    EXPECT_TRUE(r) << last_run_;
    if (r && r->is_string()) return json::parse(r->get<std::string>());  // a script may send its result as JSON text
    return r ? *r : json();
  }

  Scratch scratch_;
  std::string program_dir_;
  std::string last_run_;
};

TEST_F(Updater, AGoodPackageReplacesTheExecutableWithProgressThatAddsUp) {
  InstalledProgram program(program_dir_);
  const std::string package = new_executable();
  publish_manifest(manifest("1.4.0", kBase + "nerio-1.4.0", publish_package("nerio-1.4.0", package)));
  json r = run_page(program);
  ASSERT_EQ(r["update"], json({{"version", "1.4.0"}, {"currentVersion", "1.3.3"}, {"body", "Facturi mai rapide"},
                                {"date", "2026-05-04T10:00:00Z"}}))
      << r.dump() << last_run_;
  EXPECT_TRUE(r["installed"].is_null()) << r.dump();
  EXPECT_FALSE(r.contains("installError")) << r.dump();

  const json& events = r["events"];
  ASSERT_GE(events.size(), 4u) << events.dump();
  EXPECT_EQ(events.front(), json({{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["event"], "Progress") << events[i];
    received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size());
  program.expect_replaced_by(package);
}

// After the installation the page restarts the program, and the new executable runs in
// place of the old one (the package is a small program that says so).
TEST_F(Updater, ARestartAfterTheInstallationRunsTheNewExecutable) {
  InstalledProgram program(program_dir_);
  const std::string package = new_executable();
  publish_manifest(manifest("1.4.0", kBase + "pkg", publish_package("pkg", package)));
  ProbeRun run = run_probe_at(program.path(), {{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}},
                              {"--an", "argument"}, R"JS(
    const update = await window.__WEFT__.updater.check();
    try {
      await update.downloadAndInstall(() => {});
    } catch (e) {
      return { installError: e };
    }
    await window.__WEFT__.process.relaunch();
    await new Promise(() => {});  // the program ends and starts again from here
  )JS");
  EXPECT_FALSE(run.result()) << "the page answered instead of restarting: " << run.out << run.err;
  EXPECT_EQ(run.line("NEW EXECUTABLE RAN"), "--an argument") << run.out << run.err;
  EXPECT_EQ(run.exit_status, 0);
  program.expect_replaced_by(package);
}

TEST_F(Updater, NoNewerVersionAnswersNull) {
  InstalledProgram program(program_dir_);
  std::string signature = publish_package("p", "package");
  // One manifest per check, in this order.
  int n = 0;
  for (const char* version : {"1.3.3", "1.3.2", "1.3.3-rc.1", "0.9.0", "1.3.3+build.5"})
    UpdateHost::get().put("desktop/latest.json." + std::to_string(++n), manifest(version, kBase + "p", signature));
  json r = run_page(program, R"JS(
    const answers = [];
    for (let i = 0; i < 5; i++) answers.push(await window.__WEFT__.updater.check());
    return answers;
  )JS");
  EXPECT_EQ(r, json({nullptr, nullptr, nullptr, nullptr, nullptr})) << last_run_;
  program.expect_intact();
}

// Each refused update: what the host serves, where the refusal comes and what it says.
// The executable stays exactly as it was and nothing is left beside it.
TEST_F(Updater, EveryRefusedUpdateLeavesTheExecutableIntact) {
  const std::string package = new_executable();
  struct Case {
    std::string name;
    std::function<void(Updater&)> publish;
    std::string stage;  // "checkError" or "installError"
    std::string error;  // the start of the message
  };
  auto good_signature = [&](Updater& t) { return t.publish_package("pkg", package); };
  std::vector<Case> cases = {
      {"tampered package",
       [&](Updater& t) {
         std::string signature = good_signature(t);
         std::string tampered = package;
         tampered[tampered.size() / 2] ^= 0x20;
         UpdateHost::get().put("pkg", tampered);
         t.publish_manifest(manifest("1.4.0", kBase + "pkg", signature));
       },
       "installError", "the update was refused: the package does not match its signature"},
      {"signed by another key",
       [&](Updater& t) {
         KeyPair other = make_key_pair(t.scratch_, "other");
         t.publish_manifest(manifest("1.4.0", kBase + "pkg", t.publish_package("pkg", package, other.secret_file)));
       },
       "installError", "the update was refused: it is signed with another key"},
      {"trusted comment changed",
       [&](Updater& t) {
         std::string signature = good_signature(t);
         auto at = signature.find("\ntrusted comment: ") + 1;
         signature.insert(at + 17, "version 9.9.9 ");
         t.publish_manifest(manifest("1.4.0", kBase + "pkg", signature));
       },
       "installError", "the update was refused: the trusted comment does not match its signature"},
      {"malformed manifest", [&](Updater& t) { t.publish_manifest("{\"version\": \"1.4.0\", \"platforms\": "); },
       "checkError", "the update manifest is malformed: it is not JSON"},
      {"no package for this platform",
       [&](Updater& t) {
         t.publish_manifest(json({{"version", "1.4.0"}, {"platforms", {{"darwin-x86_64", {{"url", kBase + "pkg"}}}}}}).dump());
       },
       "checkError", "the update manifest has no package for linux-x86_64"},
      {"manifest over 1 MiB",
       [&](Updater& t) { t.publish_manifest(manifest("1.4.0", kBase + "pkg", good_signature(t)) + std::string(1 << 20, ' ')); },
       "checkError", "could not check for updates at " + kBase + "desktop/latest.json: it is larger than the 1 MiB limit"},
      {"no manifest (404)", [](Updater&) {}, "checkError",
       "could not check for updates at " + kBase + "desktop/latest.json: the server answered 404"},
      {"no package (404)",
       [&](Updater& t) { t.publish_manifest(manifest("1.4.0", kBase + "missing", good_signature(t))); },
       "installError", "could not download the update: the server answered 404"},
      {"http package address",
       [&](Updater& t) { t.publish_manifest(manifest("1.4.0", "http://" + kHost + "/pkg", good_signature(t))); },
       "checkError", "the update package's address is not https: http://" + kHost + "/pkg"},
      {"redirect to http",
       [&](Updater& t) { t.publish_manifest(manifest("1.4.0", kBase + "redirect-http/pkg", good_signature(t))); },
       "installError", "could not download the update: the server redirected to an address that is not https"},
      {"cut off halfway",
       [&](Updater& t) { t.publish_manifest(manifest("1.4.0", kBase + "cut/pkg", good_signature(t))); },
       "installError",
       "could not download the update: the connection ended after " + std::to_string(package.size() / 2) + " of " +
           std::to_string(package.size()) + " bytes"},
      {"announced as too large",
       [&](Updater& t) { t.publish_manifest(manifest("1.4.0", kBase + "claims-huge/", good_signature(t))); },
       "installError", "could not download the update: it is larger than the 256 MiB limit"},
      {"too large without a length",
       [&](Updater& t) { t.publish_manifest(manifest("1.4.0", kBase + "endless/", good_signature(t))); },
       "installError", "could not download the update: it is larger than the 256 MiB limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateHost::get().clear();
    fs::remove_all(program_dir_);
    fs::create_directory(program_dir_);
    InstalledProgram program(program_dir_);
    c.publish(*this);
    json r = run_page(program);
    ASSERT_TRUE(r.contains(c.stage)) << r.dump() << last_run_;
    ASSERT_TRUE(r[c.stage].is_string()) << r.dump();
    EXPECT_TRUE(r[c.stage].get<std::string>().starts_with(c.error)) << "got: " << r[c.stage] << "\nwanted: " << c.error;
    EXPECT_FALSE(r.contains("installed")) << r.dump();
    program.expect_intact();
  }
}

// Signed packages against the manifests that offer them: only a package whose signature
// names the offered version, newer than the installed 1.3.3, replaces the executable. A
// host that serves the manifest cannot put an older signed release back. Each case runs
// against a fresh copy, compared byte for byte afterwards.
TEST_F(Updater, OnlyANewerSignedReleaseOfTheOfferedVersionInstalls) {
  const std::string package = new_executable();
  struct Case {
    std::string name;
    std::string offered;  // the manifest's version
    std::string comment;  // the signature's trusted comment ("": minisign's own)
    std::string outcome;  // "installed", "no update", or the start of the install error
  };
  const std::vector<Case> cases = {
      {"newer", "1.4.0", "version:1.4.0 file:nerio-1.4.0-linux-x86_64", "installed"},
      {"newer pre-release", "1.4.0-rc.1", "version:1.4.0-rc.1 file:nerio", "installed"},
      {"older, offered as older", "1.3.2", "version:1.3.2", "no update"},
      {"same, offered as same", "1.3.3", "version:1.3.3", "no update"},
      {"pre-release of the installed version", "1.3.3-rc.1", "version:1.3.3-rc.1", "no update"},
      {"older, offered as newer", "1.4.0", "version:1.3.2 file:nerio-1.3.2-linux-x86_64",
       "the update was refused: its signature is for version 1.3.2, the manifest offers 1.4.0"},
      {"same, offered as newer", "1.4.0", "version:1.3.3",
       "the update was refused: its signature is for version 1.3.3, the manifest offers 1.4.0"},
      {"pre-release, offered as the release", "1.4.0", "version:1.4.0-rc.1",
       "the update was refused: its signature is for version 1.4.0-rc.1, the manifest offers 1.4.0"},
      {"another newer version", "1.4.0", "version:1.5.0",
       "the update was refused: its signature is for version 1.5.0, the manifest offers 1.4.0"},
      {"no version in the trusted comment", "1.4.0", "",
       "the update was refused: its signature names no version (trusted comment \"timestamp:"},
      {"the version elsewhere in the comment", "1.4.0", "nerio 1.4.0 version:1.4.0",
       "the update was refused: its signature names no version (trusted comment \"nerio 1.4.0 version:1.4.0\"), "
       "the manifest offers 1.4.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateHost::get().clear();
    fs::remove_all(program_dir_);
    fs::create_directory(program_dir_);
    InstalledProgram program(program_dir_);
    publish_manifest(manifest(c.offered, kBase + "pkg", publish_package("pkg", package, TEST_SECRET_KEY, false, c.comment)));
    json r = run_page(program);
    if (c.outcome == "installed") {
      EXPECT_EQ(r["update"]["version"], c.offered) << r.dump() << last_run_;
      EXPECT_TRUE(r.contains("installed") && r["installed"].is_null()) << r.dump();
      program.expect_replaced_by(package);
    } else if (c.outcome == "no update") {
      EXPECT_TRUE(r.contains("update") && r["update"].is_null()) << r.dump() << last_run_;
      program.expect_intact();
    } else {
      ASSERT_TRUE(r["installError"].is_string()) << r.dump() << last_run_;
      EXPECT_TRUE(r["installError"].get<std::string>().starts_with(c.outcome))
          << "got: " << r["installError"] << "\nwanted: " << c.outcome;
      EXPECT_TRUE(r["events"].empty()) << "refused before the download: " << r.dump();
      program.expect_intact();
    }
  }
}

// A page that goes (a reload here) while its download runs: the download stops, its
// temporary file goes and nothing is installed. The host stalls after half the package,
// so only the cancellation can end that download early: the page after the reload finds
// its next update only once the client has closed the stalled connection (the host
// serves latest.json.after-stall from then on).
TEST_F(Updater, ADownloadWhosePageGoesIsCancelledAndLeavesNothing) {
  InstalledProgram program(program_dir_);
  const std::string package = new_executable();
  const std::string signature = publish_package("pkg", package);
  UpdateHost::get().put("desktop/latest.json.1", manifest("1.4.0", kBase + "stall/pkg", signature));
  publish_manifest(manifest("1.3.3", kBase + "pkg", signature));
  UpdateHost::get().put("desktop/latest.json.after-stall", manifest("1.4.0", kBase + "missing", signature));
  const std::string before_reload = scratch_.path("before-reload.js");
  // The probe waits for the page after the reload by __e2eReady: this page stops counting
  // as ready before it waits for the download.
  write_file(before_reload, R"JS(
    window.__e2eReady = false;
    const update = await window.__WEFT__.updater.check();
    await new Promise((resolve) => {
      update.downloadAndInstall((e) => { if (e.event === 'Progress') resolve(); }).catch(() => {});
    });
  )JS");
  ProbeRun run = run_probe_at(program.path(),
                              {{"NERIO_E2E_SCENARIO", "page"},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"NERIO_E2E_RELOAD", "1"},
                               {"NERIO_E2E_BEFORE_RELOAD", before_reload}},
                              {}, R"JS(
    // The stalled download would only give up after 60 s without its page's end; 150
    // checks 200 ms apart are well below that even on a loaded machine.
    let update = null, checks = 0;
    while (!update && checks < 150) {
      update = await window.__WEFT__.updater.check();
      if (!update) { checks++; await new Promise((r) => setTimeout(r, 200)); }
    }
    if (!update) return { stillDownloading: true };
    try {
      await update.downloadAndInstall(() => {});
      return { installed: true };
    } catch (e) {
      return { error: e };
    }
  )JS");
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ(*r, json({{"error", "could not download the update: the server answered 404"}})) << run.out << run.err;
  EXPECT_TRUE(fs::exists(UpdateHost::get().root() + "/stall-closed"));
  program.expect_intact();
}

// The program's folder is full or cannot be written: the download fails before anything
// is installed, and nothing is left in the folder.
TEST_F(Updater, AFullDiskOrAReadOnlyFolderEndsWithAClearError) {
  const std::string package = new_executable();
  publish_manifest(manifest("1.4.0", kBase + "pkg", publish_package("pkg", package)));
  const auto program_size = fs::file_size(PROBE_PATH);
  {
    // Room for the program and a quarter of the package.
    std::string options = "size=" + std::to_string(program_size + package.size() / 4);
    ASSERT_EQ(mount("tmpfs", program_dir_.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
    InstalledProgram program(program_dir_);
    json r = run_page(program);
    EXPECT_EQ(r["installError"], "could not download the update: cannot write the update to " + program_dir_ +
                                     ": No space left on device")
        << r.dump();
    program.expect_intact();
    umount(program_dir_.c_str());
  }
  {
    InstalledProgram program(program_dir_);
    ASSERT_EQ(mount(program_dir_.c_str(), program_dir_.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, program_dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    json r = run_page(program);
    // The check still answers; only the download is refused, before it starts.
    EXPECT_EQ(r["update"]["version"], "1.4.0") << r.dump();
    EXPECT_EQ(r["installError"], "could not download the update: this copy cannot update itself: its folder " +
                                     program_dir_ +
                                     " is not writable by this user (Read-only file system); the package manager "
                                     "that installed it updates it")
        << r.dump();
    EXPECT_TRUE(r["events"].empty()) << "nothing was to be downloaded: " << r.dump();
    program.expect_intact();
    umount(program_dir_.c_str());
  }
}

// Starts the program with a page script and returns at once; its output is dropped.
pid_t spawn_program(const std::string& executable, const std::string& script_file,
                    const std::map<std::string, std::string>& extra_env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    setenv("NERIO_E2E_SCENARIO", "page", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("NERIO_E2E_SCRIPT", script_file.c_str(), 1);
    for (const auto& [k, v] : extra_env) setenv(k.c_str(), v.c_str(), 1);
    execl(executable.c_str(), executable.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// The hidden update files in a folder, with their sizes.
std::map<std::string, std::uintmax_t> hidden_files(const std::string& folder) {
  std::map<std::string, std::uintmax_t> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename();
    std::error_code error;
    if (name.starts_with(".")) found[name] = fs::file_size(e.path(), error);
  }
  return found;
}

// Downloads killed (SIGKILL) at random points leave their hidden files; the next start
// removes them, and so does the next download when they appear after the start. The kill
// points are byte counts of the temporary file, so they do not depend on the machine's
// speed.
TEST_F(Updater, FilesOfKilledDownloadsGoAtTheNextStartAndTheNextDownload) {
  InstalledProgram program(program_dir_);
  const std::string package = new_executable();
  const std::string signature = publish_package("pkg", package);
  publish_manifest(manifest("1.4.0", kBase + "slow/pkg", signature));
  const std::string download = scratch_.path("download.js");
  write_file(download, R"JS(
    const update = await window.__WEFT__.updater.check();
    await update.downloadAndInstall(() => {});
    return true;
  )JS");
  std::mt19937 random(20261216);  // fixed, so that a failure can be repeated
  std::uniform_int_distribution<std::uintmax_t> kill_at(0, package.size() - 1);

  // Kills one download once its file holds at least `bytes`; returns the files left.
  auto kill_a_download = [&](std::uintmax_t bytes) {
    pid_t pid = spawn_program(program.path(), download);
    bool reached = false;
    for (int i = 0; i < 60'000 && !reached; ++i) {  // 5 minutes at most, far above any download
      for (const auto& [name, size] : hidden_files(program.folder()))
        if (size >= bytes && size > 0) reached = true;
      if (!reached) usleep(5'000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(reached) << "the download never reached " << bytes << " bytes";
    return hidden_files(program.folder());
  };

  for (int round = 0; round < 3; ++round) {
    std::uintmax_t bytes = kill_at(random);
    SCOPED_TRACE("killed at " + std::to_string(bytes) + " bytes");
    // Each start removed what the kill before it left: one file, the last download's.
    EXPECT_EQ(kill_a_download(bytes).size(), 1u);
  }
  // The next start: the page does nothing, and the leftover is gone.
  json r = run_page(program, "return true;");
  EXPECT_EQ(r, true) << last_run_;
  program.expect_intact();

  // Leftovers that appear while the program runs (another copy killed meanwhile) go at
  // its next download. The program waits at its gate until they are back in the folder.
  auto left = kill_a_download(kill_at(random));
  ASSERT_EQ(left.size(), 1u);
  const std::string stash = scratch_.path("stash");
  fs::create_directory(stash);
  for (const auto& [name, size] : left) fs::rename(program.folder() + "/" + name, stash + "/" + name);
  publish_manifest(manifest("1.4.0", kBase + "pkg", signature));
  const std::string gate = scratch_.path("gate");
  write_file(scratch_.path("install.js"), R"JS(
    const update = await window.__WEFT__.updater.check();
    await update.downloadAndInstall(() => {});
    return true;
  )JS");
  ProbeRun run;
  std::thread installer([&] {
    run = run_probe_at(program.path(), {{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}, {"NERIO_E2E_GATE", gate}},
                       {}, read_file(scratch_.path("install.js")));
  });
  for (int i = 0; i < 60'000 && !fs::exists(gate + ".waiting"); ++i) usleep(5'000);
  EXPECT_TRUE(fs::exists(gate + ".waiting"));
  for (const auto& [name, size] : left) fs::rename(stash + "/" + name, program.folder() + "/" + name);
  EXPECT_EQ(hidden_files(program.folder()).size(), 1u) << "the leftover is back after the start";
  write_file(gate, "");
  installer.join();
  EXPECT_EQ(run.result(), json(true)) << run.out << run.err;
  program.expect_replaced_by(package);
}

// Downloading and installing as two steps, through a redirect that stays on https, with a
// legacy signature (over the whole file); and the calls a page can get wrong.
TEST_F(Updater, DownloadThenInstallAndTheCallsAPageCanGetWrong) {
  InstalledProgram program(program_dir_);
  const std::string package = new_executable();
  publish_manifest(manifest("1.4.0", kBase + "redirect/pkg", publish_package("pkg", package, TEST_SECRET_KEY, true)));
  json r = run_page(program, R"JS(
    const invoke = window.__WEFT__.core.invoke;
    const out = {};
    const attempt = async (name, f) => { try { out[name] = await f(); } catch (e) { out[name] = { error: e }; } };
    const update = await window.__WEFT__.updater.check();
    out.rid = update.rid;
    await attempt('unknownRid', () => invoke('plugin:updater|install', { rid: 987654 }));
    await attempt('noRid', () => invoke('plugin:updater|install', {}));
    await attempt('noChannel', () => invoke('plugin:updater|download', { rid: update.rid }));
    await attempt('installFirst', () => update.install());
    let total = 0;
    await attempt('download', () => update.download((e) => { if (e.event === 'Progress') total += e.data.chunkLength; }));
    out.total = total;
    await attempt('install', () => update.install());
    await attempt('installAgain', () => update.install());
    // Another kind of resource is no update; a closed update is gone.
    const image = await invoke('plugin:image|new', { rgba: 'AAAAAA==', width: 1, height: 1 });
    out.image = image;
    await attempt('imageRid', () => invoke('plugin:updater|install', { rid: image }));
    await attempt('close', () => update.close());
    await attempt('afterClose', () => update.download());
    return JSON.stringify(out);
  )JS");
  EXPECT_EQ(r["unknownRid"], json({{"error", "no resource with id 987654"}})) << r.dump();
  EXPECT_EQ(r["noRid"], json({{"error", "invalid args `rid` for command `install`: command install missing required key rid"}}));
  EXPECT_EQ(r["noChannel"], json({{"error", "invalid args `onEvent` for command `download`: command download missing required key onEvent"}}));
  EXPECT_EQ(r["installFirst"], json({{"error", "the update has not been downloaded yet"}}));
  EXPECT_TRUE(r["download"].is_null()) << r.dump();
  EXPECT_EQ(r["total"], package.size());
  EXPECT_TRUE(r["install"].is_null()) << r.dump();
  EXPECT_EQ(r["installAgain"], json({{"error", "the update has not been downloaded yet"}}));
  ASSERT_TRUE(r["image"].is_number()) << r.dump();
  EXPECT_EQ(r["imageRid"], json({{"error", "no resource with id " + r["image"].dump()}}));
  EXPECT_TRUE(r["close"].is_null()) << r.dump();
  EXPECT_EQ(r["afterClose"], json({{"error", "no resource with id " + std::to_string(r["rid"].get<int>())}})) << r.dump();
  program.expect_replaced_by(package);
}

}  // namespace
