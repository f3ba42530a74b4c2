// The opener and process plugins, the web views' persistent website data and the web
// view's identity, called from a page in the real web view.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "e2e_fixtures.h"
#include "probe_runner.h"
#include "tests/fixtures/dbus/buses_restored.h"
#include "tests/unit/power/inhibitor_mocks.h"

namespace plugins_e2e {
namespace {

using nlohmann::json;

// Every test here runs the probe's page scenario; the dummy SDL audio driver plays sound to no
// device.
const std::map<std::string, std::string> kPage = {{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}};

// The page scenario, for a script that ends the program itself.
std::map<std::string, std::string> page_that_ends() {
  auto env = kPage;
  // With this set, the probe prints a RESULT only if the script answers, and the program's own end
  // sets the exit status.
  env["NERIO_E2E_EXPECT_END"] = "1";
  return env;
}

// Reads local-storage keys in a fresh start of `executable`.
json stored(const std::vector<std::string>& keys, const std::string& executable = PROBE_PATH) {
  std::string script = "return {";
  // json(k).dump() makes each key a quoted JavaScript string literal; the trailing comma is legal
  // in an object literal. For keys {"a"} the script is: return {"a": localStorage.getItem("a"),};
  for (const auto& k : keys) script += json(k).dump() + ": localStorage.getItem(" + json(k).dump() + "),";
  script += "};";
  // A fresh start reads storage back from disk, so a value shows up only if the earlier run
  // persisted it.
  ProbeRun run = run_probe_at(executable, kPage, {}, script);
  auto r = run.result();
  EXPECT_TRUE(r) << run.out << run.err;
  // A failed read gives null, so the caller's comparison fails instead of dereferencing an empty
  // result.
  return r ? *r : json();
}

std::string website_data_dir() {
  // The folder depends only on HOME, not on the executable's name or place.
  return std::string(std::getenv("HOME")) + "/Library/WebKit/ro.nerio.desktop/WebsiteData";
}

// The processes of this test's network namespace that run this executable file; other
// tests run the same file in namespaces of their own.
std::vector<std::string> processes_of(const std::string& executable) {
  std::vector<std::string> found;
  std::error_code error;
  // canonical resolves links, matching the fully resolved path that /proc/<pid>/exe points to.
  auto target = std::filesystem::canonical(executable, error);
  auto own_net = std::filesystem::read_symlink("/proc/self/ns/net", error);
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    // Skips the /proc entries that are not processes, such as "self" or "sys".
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::string base = std::string("/proc/") + e->d_name;
    auto exe = std::filesystem::read_symlink(base + "/exe", error);
    // Processes whose exe link cannot be read (ended meanwhile, or not readable) are skipped.
    if (error || exe != target) continue;
    // Two processes share a network namespace exactly when their ns/net links read the same text.
    if (std::filesystem::read_symlink(base + "/ns/net", error) == own_net && !error) found.push_back(e->d_name);
  }
  if (proc) closedir(proc);
  return found;
}

// ---- process ----

TEST(Process, ExitEndsTheProgramWithItsCodeAfterStorageReachedTheDisk) {
  // The storage write comes just before exit, so the later read only passes if exit waits for
  // storage to reach the disk.
  const char* script = R"JS(
    localStorage.setItem('exit-written', 'just before exit');
    window.__WEFT__.process.exit(7);
    return 'asked';
  )JS";
  ProbeRun run = run_probe(page_that_ends(), {}, script);
  EXPECT_EQ(run.exit_status, 7) << run.out << run.err;
  EXPECT_EQ(stored({"exit-written"}), json({{"exit-written", "just before exit"}}));
}

TEST(Process, QuittingOrClosingTheWindowFromTheMenuKeepsTheLastStorageWrite) {
  // Each way of ending is its own run; NERIO_E2E_THEN makes the probe activate the app's "quit" or
  // "close-window" action once the script has answered.
  for (const std::string then : {"menu-quit", "menu-close-window"}) {
    SCOPED_TRACE(then);
    auto env = kPage;
    env["NERIO_E2E_THEN"] = then;
    ProbeRun run = run_probe(env, {}, "localStorage.setItem('menu-written', " + json(then).dump() + "); return 1;");
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    // Signal 0 means the program ended normally rather than being killed.
    EXPECT_EQ(run.signal, 0) << run.out << run.err;
    EXPECT_EQ(stored({"menu-written"}), json({{"menu-written", then}}));
  }
}

TEST(Process, BadExitCodesAreRejectedAndTheProgramRunsOn) {
  // call turns each rejection into {err}, so one refused call does not stop the ones after it.
  const char* script = R"JS(
    const call = args => window.__WEFT_IPC__.invoke('plugin:process|exit', args).then(v => ({ok: v}), e => ({err: e}));
    return {
      text: await call({code: 'one'}),
      fraction: await call({code: 1.5}),
      huge: await call({code: 2 ** 40}),
      bytes: await call(new Uint8Array([1])),
    };
  )JS";
  ProbeRun run = run_probe(kPage, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  // Exit status 0 means the probe reached its normal finish, so none of the bad calls ended the
  // program.
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ((*r)["text"]["err"], "invalid args `code` for command `exit`: invalid type: string \"one\", expected i64");
  EXPECT_EQ((*r)["fraction"]["err"], "invalid args `code` for command `exit`: invalid type: floating point `1.5`, expected i64");
  // 2 ** 40 = 1099511627776 is a valid i64 but exceeds the i32 maximum 2147483647, so this is a
  // value error, not a type error.
  EXPECT_EQ((*r)["huge"]["err"], "invalid args `code` for command `exit`: invalid value: integer `1099511627776`, expected i32");
  // A Uint8Array argument travels as a bytes payload, which has no key named code.
  EXPECT_EQ((*r)["bytes"]["err"], "invalid args `code` for command `exit`: command exit expected a value for key code but the IPC call used a bytes payload");
}

using shell::testing::BusesRestored;

TEST(Process, ExitLetsGoOfKeepAwakeAndTheAlarmFirst) {
  BusesRestored buses;
  auto sandbox = nerio::testing::DbusSandbox::start();
  nerio::testing::InhibitorMocks mocks(*sandbox);
  mocks.restore();
  const char* script = R"JS(
    const ipc = window.__WEFT_IPC__;
    const awake = await ipc.invoke('set_keep_awake', {enable: true});
    await ipc.invoke('set_alarm_active', {active: true});
    await ipc.invoke('set_order_alarm', {playing: true});
    window.__WEFT__.process.exit(4);
    return awake;
  )JS";
  ProbeRun run = run_probe(page_that_ends(), {}, script);
  EXPECT_EQ(run.exit_status, 4) << run.out << run.err;
  // The script's answer, the result of set_keep_awake, was printed before the program exited.
  EXPECT_EQ(run.result(), json(true)) << run.out << run.err;
  // The screen saver is told, which a process that merely ended would not do.
  std::vector<std::string> methods;
  for (const auto& call : mocks.screensaver_calls()) methods.push_back(call.method);
  // Inhibit from the script, then UnInhibit during exit, in that order.
  EXPECT_EQ(methods, (std::vector<std::string>{"Inhibit", "UnInhibit"}));
  // Nothing stays held once the program has gone.
  EXPECT_TRUE(mocks.held_cookies().empty());
  EXPECT_TRUE(mocks.login_inhibitors(0).empty());
}

// The first start writes, asks for a restart and counts; the second start reads what the
// first wrote just before the restart and exits with a code that says which start it is.
const char* kRestartTwice = R"JS(
  const n = Number(localStorage.getItem('restart-runs') || 0) + 1;
  localStorage.setItem('restart-runs', String(n));
  if (n === 1) {
    localStorage.setItem('restart-written', 'just before restart');
    await window.__WEFT__.process.relaunch();
    return 'restarting';
  }
  window.__WEFT__.process.exit(40 + n);
  return {run: n, written: localStorage.getItem('restart-written'), href: location.href};
)JS";

TEST(Process, RestartStartsTheSameProgramAgainWithItsArgumentsAndStorage) {
  // The argument with a space checks that arguments survive the restart intact; the probe joins
  // them with '|' in its ARGS line.
  ProbeRun run = run_probe(page_that_ends(), {"first", "second arg"}, kRestartTwice);
  // 42 is 40 + n with n = 2, so only the second start may set the final status.
  EXPECT_EQ(run.exit_status, 42) << run.out << run.err;
  auto results = lines_of(run, "RESULT");
  // Both starts print to the same standard output, the first "restarting" and the second its
  // object.
  ASSERT_EQ(results.size(), 2u) << run.out << run.err;
  EXPECT_EQ(results[0], "\"restarting\"");
  // The new start bound port 1430 at once: its page came from the loopback server and its
  // commands passed the check that trusts only pages this process serves.
  EXPECT_EQ(json::parse(results[1]), json({{"run", 2}, {"written", "just before restart"},
                                           {"href", "http://localhost:1430/start"}}));
  auto pids = lines_of(run, "PID");
  ASSERT_EQ(pids.size(), 2u);
  // Equal PIDs mean the second start ran in this same process rather than in a child.
  EXPECT_EQ(pids[0], pids[1]) << "the new start takes this process's place: one copy";
  EXPECT_EQ(lines_of(run, "ARGS"), std::vector<std::string>(2, "first|second arg"));
  // The test's own network namespace limits the search to copies started by this test.
  EXPECT_TRUE(processes_of(PROBE_PATH).empty()) << "no copy is left once it has exited";
}

TEST(Process, RestartRunsTheExecutableFileAsItIsOnDiskThen) {
  std::string dir = make_scratch_dir();
  std::string program = dir + "/nerio";
  std::filesystem::copy_file(PROBE_PATH, program);
  auto env = page_that_ends();
  env["NERIO_E2E_GATE"] = dir + "/gate";
  const char* script = "await window.__WEFT__.process.relaunch(); return 'restarting';";
  // The copy runs on another thread while this one swaps its file on disk; NERIO_E2E_GATE holds
  // the script back until the gate file exists.
  auto running = std::async(std::launch::async, [&] { return run_probe_at(program, env, {"--flag"}, script); });
  // An update replaces the file while the program runs (a new file renamed over the old).
  for (int i = 0; i < 1200 && !std::filesystem::exists(dir + "/gate.waiting"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  write_file(dir + "/nerio.new", "#!/bin/sh\necho \"NEW EXECUTABLE $0 $*\"\nexit 9\n", true);
  // Rename puts a new file at the path while the running process keeps its old one.
  std::filesystem::rename(dir + "/nerio.new", program);
  // Opening the gate lets the script run and ask for the restart.
  write_file(dir + "/gate", "");
  ProbeRun run = running.get();
  // Exit status 9 and the printed $0 and --flag show that the restart ran the file now at the
  // path, with the original arguments.
  EXPECT_EQ(run.exit_status, 9) << run.out << run.err;
  EXPECT_NE(run.out.find("NEW EXECUTABLE " + program + " --flag"), std::string::npos) << run.out;
}

// ---- website data ----

TEST(WebsiteData, LivesInTheFixedFolderWhateverTheExecutableIsCalled) {
  // The first run writes under the usual executable name.
  ProbeRun run = run_probe(kPage, {}, "localStorage.setItem('named', 'by the usual name'); return 1;");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_directory(website_data_dir())) << website_data_dir();
  std::string dir = make_scratch_dir();
  std::string other = dir + "/another-name";
  std::filesystem::copy_file(PROBE_PATH, other);
  // A copy under another name reads the same storage.
  EXPECT_EQ(stored({"named"}, other), json({{"named", "by the usual name"}}));
  std::filesystem::create_symlink(PROBE_PATH, dir + "/a-link");
  // So does a symbolic link to the usual executable.
  EXPECT_EQ(stored({"named"}, dir + "/a-link"), json({{"named", "by the usual name"}}));
}

// ---- identity ----

TEST(Identity, TheWebViewIdentifiesAsTheDesktopShell) {
  ProbeRun run = run_probe(kPage, {}, "return {ua: navigator.userAgent, touch: navigator.maxTouchPoints};");
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["ua"], "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)");
  // The page reports no touch points.
  EXPECT_EQ((*r)["touch"], 0);
}

// ---- opener ----

TEST(Opener, OpenUrlOpensAllowedAddressesUnchangedAndRefusesTheRest) {
  // The recorder has to be the default handler before the program starts opening addresses.
  RecordingHandler handler;
  const char* script = R"JS(
    const call = args => window.__WEFT_IPC__.invoke('plugin:opener|open_url', args).then(v => ({ok: v}), e => ({err: e}));
    return {
      https: await call({url: 'https://example.com/a%20b/?q=1&r=%C8%99#frag'}),
      mailto: await window.__WEFT__.opener.openUrl('mailto:office@example.com').then(v => ({ok: v}), e => ({err: e})),
      file: await call({url: 'file:///etc/passwd'}),
      upper: await call({url: 'HTTPS://example.com/'}),
      javascript: await call({url: 'javascript:alert(1)'}),
      named: await call({url: 'https://example.com/', with: 'firefox'}),
      missing: await call({}),
      number: await call({url: 5}),
    };
  )JS";
  ProbeRun run = run_probe(kPage, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  // An allowed address resolves with no value.
  EXPECT_EQ((*r)["https"], json({{"ok", nullptr}}));
  EXPECT_EQ((*r)["mailto"], json({{"ok", nullptr}}));
  EXPECT_EQ((*r)["file"]["err"], "Not allowed to open url file:///etc/passwd");
  // The scheme is matched as written: uppercase HTTPS is refused although https is allowed.
  EXPECT_EQ((*r)["upper"]["err"], "Not allowed to open url HTTPS://example.com/");
  EXPECT_EQ((*r)["javascript"]["err"], "Not allowed to open url javascript:alert(1)");
  // Naming an application with `with` is refused, even for an allowed address.
  EXPECT_EQ((*r)["named"]["err"], "Not allowed to open url https://example.com/ with firefox");
  EXPECT_EQ((*r)["missing"]["err"], "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ((*r)["number"]["err"], "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
  // Give a refused address time to show up, were it ever opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto opened = handler.opened(2);
  // The percent-escapes reach the handler exactly as given, in call order.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a%20b/?q=1&r=%C8%99#frag", "mailto:office@example.com"}));
}

// A link with target _blank opens in the default browser; the ftp link's click is cancelled by
// preventDefault, so it never reaches the opener.
TEST(Opener, ALinkThatWouldOpenANewWindowOpensInTheDefaultBrowser) {
  RecordingHandler handler;
  const char* script = R"JS(
    const link = (href, target) => {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      document.body.appendChild(a);
      return a;
    };
    link('https://example.org/blank', '_blank').click();
    link('ftp://example.org/not-taken', '_blank').addEventListener('click', e => e.preventDefault());
    document.body.lastChild.click();
    await new Promise(r => setTimeout(r, 300));
    return location.href;
  )JS";
  ProbeRun run = run_probe(kPage, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  // Neither click navigated the page itself.
  EXPECT_EQ(*r, "http://localhost:1430/start") << "the page stays where it is";
  EXPECT_EQ(handler.opened(1), std::vector<std::string>{"https://example.org/blank"});
}

// __ITEM__ is replaced by a quoted path; the other two calls check the refusals for a missing path
// and an empty list.
const char* kReveal = R"JS(
  const call = paths => window.__WEFT_IPC__.invoke('plugin:opener|reveal_item_in_dir', {paths}).then(v => ({ok: v}), e => ({err: e}));
  return {
    item: await call([__ITEM__]),
    missing: await call(['/no/such/item']),
    none: await call([]),
  };
)JS";

std::string reveal_script(const std::string& item) {
  std::string s = kReveal;
  // 8 is the length of "__ITEM__"; dump quotes and escapes the path, so "/tmp/x/a file.txt"
  // becomes a JavaScript string literal.
  s.replace(s.find("__ITEM__"), 8, json(item).dump());
  return s;
}

// Both refusals come before any file manager or handler is asked, so both reveal tests expect
// them.
void expect_reveal_refusals(const json& r) {
  EXPECT_EQ(r["missing"]["err"], "Failed to reveal /no/such/item: the path does not exist");
  EXPECT_EQ(r["none"]["err"], "invalid args `paths` for command `reveal_item_in_dir`: expected at least one path");
}

TEST(Opener, RevealAsksTheFileManagerToShowTheItem) {
  RecordingHandler handler;
  // The mock must own its bus name before the program asks the file manager.
  FileManagerMock file_manager;
  std::string dir = make_scratch_dir();
  // The space in the name checks that the item is sent as a percent-encoded file URI.
  write_file(dir + "/a file.txt", "x");
  ProbeRun run = run_probe(kPage, {}, reveal_script(dir + "/a file.txt"));
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["item"], json({{"ok", nullptr}}));
  expect_reveal_refusals(*r);
  auto calls = file_manager.show_items_calls();
  // Exactly one call: the two refused reveals never reached the file manager.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("file://" + dir + "/a%20file.txt"), std::string::npos) << calls[0];
  // Nothing went to the default handler, since the file manager took the reveal.
  EXPECT_TRUE(handler.opened(0, std::chrono::milliseconds(300)).empty());
}

TEST(Opener, RevealWithoutAFileManagerOpensTheContainingFolder) {
  RecordingHandler handler;
  std::string dir = make_scratch_dir();
  // No FileManagerMock runs here, so the reveal has to fall back to the handler for folders.
  std::filesystem::create_directories(dir + "/WebsiteData");
  ProbeRun run = run_probe(kPage, {}, reveal_script(dir + "/WebsiteData"));
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["item"], json({{"ok", nullptr}}));
  expect_reveal_refusals(*r);
  // The handler gets the folder as a local path, as GIO hands local files to handlers.
  EXPECT_EQ(handler.opened(1), std::vector<std::string>{dir});
}

}  // namespace
}  // namespace plugins_e2e
