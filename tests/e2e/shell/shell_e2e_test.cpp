// The program's start-up, main window and script bridge in the real web view.

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "probe_runner.h"
#include "window_manager.h"

namespace {

using nlohmann::json;

// Writes text to a fresh temporary file and returns the path; the caller removes the file, as the
// error-page test does with std::remove.
std::string write_temp_script(const std::string& text) {
  char name[] = "/tmp/e2e-after.XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  std::ofstream(name) << text;
  return name;
}

// The environment most tests start from: the probe's "page" scenario, with SDL's audio on its
// dummy driver.
const std::map<std::string, std::string> kPage = {{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}};

// A script whose return value comes back on the RESULT line. It collects what was stored on
// window.__firstScript and window.__frames, the window's inner size, whether the frame with id
// "same" can see __WEFT_IPC__, and the notification permission, or null when there is no
// Notification.
const char* kFirstScriptFacts = R"JS(
  return {
    first: window.__firstScript,
    frames: window.__frames,
    inner: [window.innerWidth, window.innerHeight],
    sameFrameIpc: typeof document.getElementById('same').contentWindow.__WEFT_IPC__,
    notificationPermission: window.Notification ? window.Notification.permission : null,
  };
)JS";

// Checks that the bridge objects and all four plugins were already there when the page's first
// script ran, on the start URL, in the window labelled main. It also checks that the page world
// had no message handler.
void expect_bridge_before_first_script(const json& r) {
  const json& first = r["first"];
  EXPECT_EQ(first["ipc"], "object");
  EXPECT_EQ(first["global"], "object");
  EXPECT_EQ(first["plugins"], json({"notification", "opener", "process", "updater"}));
  EXPECT_EQ(first["href"], "http://localhost:1430/start");
  EXPECT_EQ(first["windowLabel"], "main");
  EXPECT_EQ(first["pageWorldHandler"], false) << "the message handler must live in the bridge world only";
}

// The extra arguments must not stop a normal start: the run has to end with status 0 and report
// one window.
TEST(MainWindow, OneWindowWithTitleSizeIconAndBridgeOnFirstScript) {
  ProbeRun run = run_probe(kPage, {"--ignored", "arguments"}, kFirstScriptFacts);
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  expect_bridge_before_first_script(*r);
  EXPECT_EQ(run.line("WINDOWS"), "1");
  EXPECT_EQ(run.line("TITLE"), "Nerio");
  EXPECT_EQ(run.line("MIN"), "1024 700");
  // The window opens at 1400 by 900, above the 1024 by 700 minimum reported on the MIN line.
  EXPECT_EQ((*r)["inner"], json({1400, 900}));
  EXPECT_EQ(run.line("ICON"), "32 32 1024");
  EXPECT_EQ(run.line("ICONS"), "32x32 128x128 256x256") << "every size of the icon files";
  // The desktop matches the window to the application's desktop entry by its class.
  auto window_class = run.line("CLASS");
  ASSERT_TRUE(window_class) << run.out;
  // Only the text after the first space is compared. With no space, find gives npos, npos + 1
  // wraps to 0, and the whole value is compared.
  EXPECT_EQ(window_class->substr(window_class->find(' ') + 1), "ro.nerio.desktop");
  // The standard menus; Services, Hide and Hide Others have no GTK counterpart.
  std::vector<std::string> menus;
  // Collects every MENU line in order, the same as lines_of(run, "MENU") would. Each line holds a
  // menu's name followed by its items, joined by "|".
  std::istringstream lines(run.out);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("MENU ", 0) == 0) menus.push_back(l.substr(5));
  EXPECT_EQ(menus, (std::vector<std::string>{"Nerio|About Nerio|Quit Nerio", "File|Close Window",
                                             "Edit|Undo|Redo|Cut|Copy|Paste|Select All", "View|Full Screen",
                                             "Window|Minimize|Maximize|Close Window", "Help"}));
}

// With NERIO_E2E_SHRINK set, the page waits 700 ms and then reports its inner size, which must
// still be at least 1024 by 700.
TEST(MainWindow, DoesNotShrinkBelowItsMinimumSize) {
  auto env = kPage;
  env["NERIO_E2E_SHRINK"] = "1";
  const char* script = R"JS(
    await new Promise(r => setTimeout(r, 700));
    return [window.innerWidth, window.innerHeight];
  )JS";
  ProbeRun run = run_probe(env, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_GE((*r)[0].get<int>(), 1024) << *r;
  EXPECT_GE((*r)[1].get<int>(), 700) << *r;
  // The window manager is told the same minimum, menu bar included.
  auto hint = run.line("MIN_HINT");
  ASSERT_TRUE(hint) << run.out;
  int w = 0, h = 0;
  // If the hint is not two integers, w and h stay 0 and the checks below fail. Only the height may
  // exceed 700, because the hint counts the menu bar.
  std::sscanf(hint->c_str(), "%d %d", &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_GE(h, 700);
}

// The page minimises its own window, then launches the program a second time in the same
// desktop login (the same session bus) and waits for its window to come back.
const char* kSecondLaunch = R"JS(
  const ipc = window.__WEFT_IPC__;
  const host = (command) => ipc.invoke('plugin:tray|set_tooltip', {command});
  const query = (what) => ipc.invoke('plugin:window|' + what, {label: 'main'});
  const until = async (test) => {
    for (let i = 0; i < 400 && !(await test()); i++) await new Promise(r => setTimeout(r, 50));
    return await test();
  };
  const focus = [];
  await window.__WEFT__.window.getCurrentWindow().onFocusChanged(e => focus.push(e.payload));
  const focusedAtFirst = await until(() => query('is_focused'));
  await host('xdotool getactivewindow windowminimize --sync');
  const minimized = await until(() => query('is_minimized'));
  const second = await host('NERIO_E2E_SCENARIO=idle NERIO_E2E_IDLE_MS=20000 "__PROBE__" 2>&1; echo "status=$?"');
  const raised = await until(async () => !(await query('is_minimized')) && (await query('is_focused')));
  return {
    focusedAtFirst, minimized, second: second.out, raised,
    focusEvents: focus,
    stillAnswered: await ipc.invoke('plugin:app|version'),
    own: await ipc.invoke('set_alarm_active', {active: false}),
  };
)JS";

// A window manager has to be running for the minimise and raise steps in the script.
TEST(SecondLaunch, IsPassedToTheRunningProgramWhichRaisesItsWindow) {
  WindowManager wm;
  ASSERT_TRUE(WindowManager::running());
  auto env = kPage;
  env["NERIO_E2E_HOST"] = "1";
  std::string script = kSecondLaunch;
  // Swaps the 9-character "__PROBE__" placeholder for the probe's path, so that the page's host
  // command launches this same executable a second time.
  script.replace(script.find("__PROBE__"), 9, PROBE_PATH);
  ProbeRun run = run_probe(env, {}, script);
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["focusedAtFirst"], true);
  EXPECT_EQ((*r)["minimized"], true);
  EXPECT_EQ((*r)["raised"], true) << "the first window came back and took the focus";
  // Focus was lost when the window was minimised and regained when the second launch raised it, in
  // that order.
  EXPECT_EQ((*r)["focusEvents"], json({false, true})) << r->dump();
  // The second process printed its own start, one line of explanation, and ended at once
  // with status 0: it ran no window and no loop of its own.
  const std::string second = (*r)["second"];
  EXPECT_NE(second.find("Nerio is already running: this launch was passed to it, and its window comes to the front\n"),
            std::string::npos) << second;
  // An idle run prints IDLE DONE when it finishes, so its absence shows the second process ended
  // before running its idle scenario.
  EXPECT_EQ(second.find("IDLE DONE"), std::string::npos) << second;
  EXPECT_NE(second.find("status=0"), std::string::npos) << second;
  // The first program still answers calls after handing off the second launch.
  EXPECT_EQ((*r)["stillAnswered"], "1.3.3");
  EXPECT_EQ((*r)["own"], nullptr);
}

// The first run starts on another thread, and the second starts 500 ms later, while the first is
// still in its 3000 ms idle. Without a session bus, neither may hand itself off to the other.
TEST(SecondLaunch, WithoutASessionBusEachLaunchRunsOnItsOwn) {
  std::map<std::string, std::string> idle = {{"NERIO_E2E_SCENARIO", "idle"}, {"NERIO_E2E_IDLE_MS", "3000"},
                                             {"NERIO_E2E_NO_SESSION_BUS", "1"}};
  auto first = std::async(std::launch::async, [&] { return run_probe(idle); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ProbeRun second = run_probe(idle);
  ProbeRun one = first.get();
  // Both runs must finish their idle period, exit with status 0 and never say another copy is
  // running.
  for (const ProbeRun* run : {&one, &second}) {
    EXPECT_EQ(run->exit_status, 0) << run->err;
    EXPECT_NE(run->out.find("IDLE DONE"), std::string::npos) << "each copy keeps its own window and loop";
    EXPECT_EQ(run->err.find("already running"), std::string::npos) << run->err;
  }
}

// The prefix waits up to 100 times 50 ms, that is 5 s, for two frames to appear in
// window.__frames. Only then does it go on into the shared facts script.
TEST(MainWindow, FramesInsideThePageGetNoBridge) {
  std::string script = std::string(R"JS(
    for (let i = 0; i < 100 && Object.keys(window.__frames).length < 2; i++) await new Promise(r => setTimeout(r, 50));
  )JS") + kFirstScriptFacts;
  ProbeRun run = run_probe(kPage, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  // Neither frame may have the bridge, its global or the message handler.
  for (const char* frame : {"same", "cross"}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE((*r)["frames"].contains(frame)) << r->dump();
    EXPECT_EQ((*r)["frames"][frame]["ipc"], "undefined");
    EXPECT_EQ((*r)["frames"][frame]["global"], "undefined");
    EXPECT_EQ((*r)["frames"][frame]["handler"], false);
  }
  // The same frame is also checked from the parent page, through its contentWindow.
  EXPECT_EQ((*r)["sameFrameIpc"], "undefined");
}

// After the reload that NERIO_E2E_RELOAD asks for, the bridge must meet the same conditions as on
// the first load.
TEST(MainWindow, BridgeIsBackAfterAReload) {
  auto env = kPage;
  env["NERIO_E2E_RELOAD"] = "1";
  ProbeRun run = run_probe(env, {}, kFirstScriptFacts);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  expect_bridge_before_first_script(*r);
}

// ---- a page whose web process ends ----

const char* kPageFacts = R"JS(
  return {
    href: location.href,
    bridgeOnFirstScript: window.__firstScript.ipc,
    version: await window.__WEFT_IPC__.invoke('plugin:app|version'),
    own: await window.__WEFT_IPC__.invoke('set_alarm_active', {active: false}),
  };
)JS";

// After one kill of the web process, the page loads again with the bridge, its calls are answered,
// and stderr reports the crash and the reload.
TEST(WebProcessEnd, APageKilledOnceComesBackAndItsCallsAreAnswered) {
  auto env = kPage;
  env["NERIO_E2E_KILLS"] = "1";
  ProbeRun run = run_probe(env, {}, kPageFacts);
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  auto killed = run.line("KILLED");
  // The KILLED line must exist and must not read "0".
  ASSERT_TRUE(killed && *killed != "0") << run.out;
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ(*r, json({{"href", "http://localhost:1430/start"}, {"bridgeOnFirstScript", "object"},
                      {"version", "1.3.3"}, {"own", nullptr}}));
  EXPECT_NE(run.err.find("the web process of window main crashed: reloading its page\n"), std::string::npos) << run.err;
}

// After two quick kills the window shows an error page. The readiness test also accepts that page,
// found by its reload button, so the script runs on it.
TEST(WebProcessEnd, KilledTwiceQuicklyTheWindowShowsItsErrorPageWhoseButtonReloads) {
  auto env = kPage;
  env["NERIO_E2E_KILLS"] = "2";
  env["NERIO_E2E_READY"] = "window.__e2eReady === true || !!document.getElementById('reload')";
  // On the error page: what it shows; then its button is pressed, as a user would.
  const char* on_error_page = R"JS(
    const button = document.getElementById('reload');
    const facts = {href: location.href, heading: document.querySelector('h1').textContent,
                   button: button.textContent};
    setTimeout(() => button.click(), 50);
    return facts;
  )JS";
  // After the button reloads the page, the probe runs kPageFacts as a second script. It waits for
  // a complete, ready page with no extra delay and prints the answer on the AFTER line.
  std::string after_path = write_temp_script(kPageFacts);
  env["NERIO_E2E_AFTER_SCRIPT"] = after_path;
  env["NERIO_E2E_AFTER_MS"] = "0";
  env["NERIO_E2E_AFTER_READY"] = "document.readyState === 'complete' && window.__e2eReady === true";
  ProbeRun run = run_probe(env, {}, on_error_page);
  // Removed straight after the run, before any assertion can end the test early.
  std::remove(after_path.c_str());
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  // Each kill prints its own KILLED line, so exactly two lines means two kills.
  EXPECT_EQ(lines_of(run, "KILLED").size(), 2u) << run.out;
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["href"], "about:blank") << "the error page has none of the application's origins";
  EXPECT_EQ((*r)["heading"], "The page stopped working");
  EXPECT_EQ((*r)["button"], "Reload");
  EXPECT_NE(run.err.find("the web process of window main crashed: it ended again soon after a reload, showing an "
                         "error page\n"),
            std::string::npos)
      << run.err;
  // The button loaded the page again, and the page's calls are answered.
  auto after = run.line("AFTER");
  ASSERT_TRUE(after) << run.out << run.err;
  // Unlike result(), json::parse here throws on malformed text, which fails the test.
  EXPECT_EQ(json::parse(*after), json({{"href", "http://localhost:1430/start"}, {"bridgeOnFirstScript", "object"},
                                       {"version", "1.3.3"}, {"own", nullptr}}));
}

// ---- restart ----

// Each start lists this process's child processes (their state and name; the listing's own
// shell left out); the first start then restarts, the second reports both lists and exits.
const char* kChildrenAcrossARestart = R"JS(
  const host = (command) => window.__WEFT_IPC__.invoke('plugin:tray|set_tooltip', {command});
  const list = async () => (await host('ps -o stat=,comm= --ppid $PPID')).out.split('\n')
      .map(l => l.trim()).filter(l => l && !/ (sh|ps)$/.test(l)).map(l => l[0] + ' ' + l.split(/\s+/)[1]).sort();
  const n = Number(localStorage.getItem('runs') || 0) + 1;
  localStorage.setItem('runs', String(n));
  if (n === 1) {
    localStorage.setItem('before', JSON.stringify(await list()));
    await window.__WEFT__.process.relaunch();
    return 'restarting';
  }
  const lists = {before: JSON.parse(localStorage.getItem('before')), after: await list()};
  window.__WEFT__.process.exit(0);
  return lists;
)JS";

// The page ends the process itself, so the probe is told to expect that. There are two RESULT
// lines: "restarting" from the first start and the two lists from the second start, so results[1]
// holds the lists.
TEST(Restart, LeavesNoChildProcessOfTheOldStartBehind) {
  auto env = kPage;
  env["NERIO_E2E_HOST"] = "1";
  env["NERIO_E2E_EXPECT_END"] = "1";
  ProbeRun run = run_probe(env, {}, kChildrenAcrossARestart);
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  auto results = lines_of(run, "RESULT");
  ASSERT_EQ(results.size(), 2u) << run.out << run.err;
  json r = json::parse(results[1]);
  // A non-empty list before the restart keeps two empty lists from passing as equal.
  ASSERT_FALSE(r["before"].empty()) << r.dump();
  // The same helpers run after the restart as before it, and none is a zombie.
  EXPECT_EQ(r["after"], r["before"]) << r.dump();
  // Each entry begins with the ps state letter, and Z marks a zombie.
  for (const auto& child : r["after"]) EXPECT_NE(child.get<std::string>()[0], 'Z') << r.dump();
}

// Each call settles into {ok: value} or {err: reason}, so rejections are compared as plain values.
TEST(Commands, RepliesAndRejectionTextsReachThePageUnchanged) {
  const char* script = R"JS(
    const call = (cmd, args) => window.__WEFT_IPC__.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
    return {
      discoverEmpty: await call('pkcs11_discover', {modulePaths: []}),
      discoverNumber: await call('pkcs11_discover', {modulePaths: ['/a', 1]}),
      discoverMissingModule: await call('pkcs11_discover', {modulePaths: ['/nonexistent/module.so']}),
      signMissingModule: await call('pkcs11_sign', {modulePath: '/nonexistent/module.so', slotId: 1, pin: '1', dataB64: 'QQ=='}),
      signMissingPin: await call('pkcs11_sign', {modulePath: '/nonexistent/module.so', slotId: 1, dataB64: ''}),
      signNegativeSlot: await call('pkcs11_sign', {modulePath: '/m.so', slotId: -1, pin: '1', dataB64: ''}),
      signFractionSlot: await call('pkcs11_sign', {modulePath: '/m.so', slotId: 1.5, pin: '1', dataB64: ''}),
      signBadBase64: await call('pkcs11_sign', {modulePath: '/m.so', slotId: 1, pin: '1', dataB64: 'QQ'}),
      signEmpty: await call('pkcs11_sign', {}),
      orderString: await call('set_order_alarm', {playing: 'true'}),
      orderOn: await call('set_order_alarm', {playing: true, extra: 1}),
      orderOff: await call('set_order_alarm', {playing: false}),
      activeOn: await call('set_alarm_active', {active: true}),
      activeOff: await call('set_alarm_active', {active: false}),
      awakeMissing: await call('set_keep_awake', {}),
      awakeBytes: await call('set_keep_awake', new Uint8Array([1, 2])),
      awakeOff: await call('set_keep_awake', {enable: false}),
      wrongCase: await call('pkcs11_Sign', {}),
      appVersion: await call('plugin:app|version'),
      trayNew: await call('plugin:tray|new', {}),
      windowTitle: await call('plugin:window|title', {}),
      windowClose: await call('plugin:window|close', {}),
    };
  )JS";
  ProbeRun run = run_probe(kPage, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  const json expected = {
      {"discoverEmpty", {{"ok", json::array()}}},
      {"discoverMissingModule", {{"ok", json::array()}}},
      {"discoverNumber",
       {{"err", "invalid args `modulePaths` for command `pkcs11_discover`: invalid type: integer `1`, expected a string"}}},
      {"signMissingPin",
       {{"err", "invalid args `pin` for command `pkcs11_sign`: command pkcs11_sign missing required key pin"}}},
      {"signNegativeSlot",
       {{"err", "invalid args `slotId` for command `pkcs11_sign`: invalid value: integer `-1`, expected u64"}}},
      {"signFractionSlot",
       {{"err", "invalid args `slotId` for command `pkcs11_sign`: invalid type: floating point `1.5`, expected u64"}}},
      {"signEmpty",
       {{"err", "invalid args `modulePath` for command `pkcs11_sign`: command pkcs11_sign missing required key modulePath"}}},
      {"orderString",
       {{"err", "invalid args `playing` for command `set_order_alarm`: invalid type: string \"true\", expected a boolean"}}},
      {"orderOn", {{"ok", nullptr}}},
      {"orderOff", {{"ok", nullptr}}},
      {"activeOn", {{"ok", nullptr}}},
      {"activeOff", {{"ok", nullptr}}},
      {"awakeMissing",
       {{"err", "invalid args `enable` for command `set_keep_awake`: command set_keep_awake missing required key enable"}}},
      {"awakeBytes",
       {{"err", "invalid args `enable` for command `set_keep_awake`: command set_keep_awake expected a value for key "
                "enable but the IPC call used a bytes payload"}}},
      {"awakeOff", {{"ok", false}}},
      {"wrongCase", {{"err", "Command pkcs11_Sign not allowed by ACL"}}},
      {"appVersion", {{"ok", "1.3.3"}}},
      {"trayNew", {{"err", "plugin tray not found"}}},
      {"windowTitle", {{"err", "invalid args `label` for command `title`: command title missing required key label"}}},
      {"windowClose", {{"err", "Command plugin:window|close not allowed by ACL"}}},
  };
  // Only the listed keys are compared exactly. signMissingModule and signBadBase64 are checked
  // below by prefix, because their text goes on past it.
  for (const auto& [name, value] : expected.items()) EXPECT_EQ((*r)[name], value) << name;
  // Handler errors arrive character for character, non-ASCII letters included.
  EXPECT_EQ((*r)["signMissingModule"].value("err", "").rfind("Modul PKCS#11 inaccesibil (/nonexistent/module.so): ", 0), 0u)
      << (*r)["signMissingModule"];
  EXPECT_EQ((*r)["signBadBase64"].value("err", "").rfind("Date de semnat invalide: ", 0), 0u)
      << (*r)["signBadBase64"];
}

TEST(Commands, KeepAwakeErrorKeepsItsRomanianLetters) {
  // The private session bus has no screen-saver service: the assertion fails.
  const char* script = R"JS(
    return await window.__WEFT_IPC__.invoke('set_keep_awake', {enable: true}).then(v => ({ok: v}), e => ({err: e}));
  )JS";
  ProbeRun run = run_probe(kPage, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["err"].get<std::string>().rfind("aser\u021Biunea de putere a e\u0219uat: ", 0), 0u) << *r;
}

// In the streaming scenario one call gets a true reply, then 50 numbered channel messages, one
// message carrying a 100000-character big field, and a call to the handler callback. The wait loop
// gives up after 100 times 20 ms.
TEST(Bridge, ChannelsAndCallbacksCarryNativeMessagesInOrder) {
  const char* script = R"JS(
    const ipc = window.__WEFT_IPC__;
    const messages = [];
    let called = null;
    const channel = new ipc.Channel(m => messages.push(m));
    const handler = ipc.transformCallback(v => { called = v; }, true);
    const reply = await ipc.invoke('plugin:tray|new', {onEvent: channel, count: 50, handler});
    for (let i = 0; i < 100 && (messages.length < 51 || called === null); i++) await new Promise(r => setTimeout(r, 20));
    return {
      reply,
      count: messages.length,
      inOrder: messages.slice(0, 50).every((m, i) => m.n === i),
      bigLength: messages[50] && messages[50].big ? messages[50].big.length : 0,
      called,
      refetch: await ipc.invoke('plugin:channel|fetch', {id: 1}).then(() => 'fetched again', e => e),
    };
  )JS";
  auto env = kPage;
  env["NERIO_E2E_STREAMING"] = "1";
  ProbeRun run = run_probe(env, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["reply"], true);
  EXPECT_EQ((*r)["count"], 51);
  EXPECT_EQ((*r)["inOrder"], true);
  EXPECT_EQ((*r)["bigLength"], 100000) << "a large message goes through the channel-data queue";
  EXPECT_EQ((*r)["called"], "called");
  // Channel data with id 1 cannot be fetched a second time, and the rejection text is returned.
  EXPECT_EQ((*r)["refetch"], "no channel data with this id") << "each large message can be fetched once";
}

// The script runs in the bridge world. A post with a forged key and a post with no head line both
// resolve to undefined. A call sent through the weft:invoke event gets its reply on weft:callback.
TEST(Bridge, ACallWithAForgedKeyGetsNoReply) {
  auto env = kPage;
  env["NERIO_E2E_WORLD"] = "bridge";
  // Posted straight to the handler from the bridge world, as a script that got there would;
  // the right key travels only through the relay, which adds it itself.
  const char* script = R"JS(
    const handler = window.webkit.messageHandlers.weft;
    const call = JSON.stringify({cmd: 'plugin:app|version', callback: 7, error: 8, payload: {}});
    const head = key => JSON.stringify({key, token: '0123456789abcdef0123456789abcdef', url: document.URL,
                                        callback: 7, error: 8, wellFormed: true});
    const forged = await handler.postMessage(head('0123456789abcdef') + '\n' + call);
    const missing = await handler.postMessage(call);
    const right = await new Promise(resolve => {
      document.addEventListener('weft:callback', e => resolve(e.detail), {once: true});
      document.dispatchEvent(new CustomEvent('weft:invoke', {detail: call}));
    });
    return {forged: forged === undefined ? 'no reply' : forged, missing: missing === undefined ? 'no reply' : missing, right};
  )JS";
  ProbeRun run = run_probe(env, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["forged"], "no reply");
  EXPECT_EQ((*r)["missing"], "no reply");
  // The reply's id is the call's callback number, 7, and its data is the version.
  EXPECT_EQ((*r)["right"], "{\"id\":7,\"data\":\"1.3.3\"}");
}

// A listening socket on loopback port 1430 occupies the port before the probe starts, and is
// closed only after the run.
TEST(StartUp, APortHeldByAnotherProgramIsReportedOnceAndTheWindowStillOpens) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(1430);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 16), 0);
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "idle"}, {"NERIO_E2E_IDLE_MS", "2500"}});
  close(fd);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("IDLE DONE"), std::string::npos);
  const std::string line =
      "port 1430 on 127.0.0.1 is held by another program: the window shows its pages, and they cannot use this "
      "program's features\n";
  auto at = run.err.find(line);
  ASSERT_NE(at, std::string::npos) << run.err;
  // Searching again from one past the first match finds no second copy.
  EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << "said once: " << run.err;
}

// With the port free, nothing in stderr may mention 1430 during a 1500 ms idle run.
TEST(StartUp, AFreePortIsNotReported) {
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "idle"}, {"NERIO_E2E_IDLE_MS", "1500"}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err.find("1430"), std::string::npos) << run.err;
}

// One way start-up fails: the scenario to run, how the process should end, and the stderr lines
// expected.
struct FailureCase {
  const char* scenario;
  int exit_status;  // -1: ended by a signal
  int signal;
  std::vector<std::string> stderr_lines;  // in this order
};

class StartUpFailure : public testing::TestWithParam<FailureCase> {};

// Each expected line must appear after the end of the one before it. For lines "a" and "b" and
// stderr "xa b", "a" is found at 1, so the search for "b" starts at 2.
TEST_P(StartUpFailure, IsReportedAndEndsTheProcess) {
  const FailureCase& c = GetParam();
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", c.scenario}});
  EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
  EXPECT_EQ(run.signal, c.signal) << run.err;
  std::size_t from = 0;
  for (const auto& expected : c.stderr_lines) {
    auto at = run.err.find(expected, from);
    ASSERT_NE(at, std::string::npos) << "missing, in order: " << expected << "\nstderr:\n" << run.err;
    from = at + expected.size();
  }
  // A failed start must never print HOOK RAN.
  EXPECT_EQ(run.out.find("HOOK RAN"), std::string::npos);
}

// Three scenarios end with exit status 101. hook-fails is ended by SIGABRT, so its exit_status
// stays -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailure,
    testing::Values(
        FailureCase{"context-fails", 101, 0,
                    {"the test context builder failed", "failed to create the generated application context\n"}},
        FailureCase{"no-thread", 101, 0, {"unable to create thread with 8MiB stack: "}},
        FailureCase{"plugin-fails", 101, 0, {"error while running application: the test plugin failed to initialise"}},
        FailureCase{"hook-fails", -1, SIGABRT,
                    {"Failed to setup app: error encountered during setup hook: the test hook failed"}}),
    [](const auto& info) {
      // Test names take the scenario with hyphens turned into underscores, because gtest names
      // allow only letters, digits and underscores: "context-fails" becomes "context_fails".
      std::string name = info.param.scenario;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

}  // namespace
