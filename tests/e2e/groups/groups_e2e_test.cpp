// The shell's built-in command groups called from a page in the real web view. Answers
// are checked against what the X server and the window manager say (xwininfo, xprop,
// xdotool, run for the page by the probe's host-command stand-in).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "probe_runner.h"
#include "window_manager.h"

namespace {

using nlohmann::json;

// End-to-end tests that run JavaScript in the main web view and check each command group's answers
// against what X tools report for the same window. Every test except the quit test goes through
// run_page, which merges kPage (the base environment) with per-test variables, splices named
// values into the script, prefixes the kPrelude helpers and passes everything to run_probe. The
// JSON object the page script returns comes back for gtest checks. The ok, err, position and size
// helpers build the shapes the page's `call` helper yields, so answers compare with plain
// EXPECT_EQ. g_last_run keeps the latest probe run for tests that read its facts lines.
const std::map<std::string, std::string> kPage = {
    {"NERIO_E2E_SCENARIO", "page"}, {"NERIO_E2E_HOST", "1"}, {"SDL_AUDIODRIVER", "dummy"}};

// Helpers every page script starts with: `call` answers {ok} or {err}; `host` runs a shell
// command line and gives its output; `xid` is the main window's X id.
const std::string kPrelude = R"JS(
  const call = (cmd, args) => window.__WEFT_IPC__.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
  const host = async (command) => (await window.__WEFT_IPC__.invoke('plugin:tray|set_tooltip', {command})).out;
  const sleep = (ms) => new Promise(r => setTimeout(r, ms));
  // Waits until the test holds. `ms` is what an idle machine needs; a loaded one can need
  // many times more, so no wait gives up before 30 s: a bound only against a hang.
  const until = async (test, ms) => {
    const giveUp = Date.now() + Math.max(ms, 30000);
    do { if (await test()) return true; await sleep(50); } while (Date.now() < giveUp);
    return false;
  };
  const xid = (await host("xdotool search --onlyvisible --name '^Nerio$' | head -1")).trim();
  const xwininfo = async (flags) => {
    const t = await host('xwininfo ' + flags + ' -id ' + xid);
    const n = (k) => Number(t.match(new RegExp(k + ':\\s+(-?\\d+)'))[1]);
    return {x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), width: n('Width'), height: n('Height')};
  };
  const w = {label: 'main'};
)JS";

// Runs the script in the main window's page; each `names` key in it is replaced by its text.
ProbeRun g_last_run;  // the last run_page's output, for its facts lines

// Builds the probe's environment, substitutes names, and wraps kPrelude plus the script in one try
// block, so failures in the prelude itself (no window found, an xwininfo field missing so `match`
// yields null) also come back as {thrown}. It returns the script's JSON object, or an empty object
// after a failed expectation when the probe gave no result, so a caller's
// ASSERT_TRUE(r.contains(...)) stops the test instead of reading absent fields.
json run_page(std::string script, const std::map<std::string, std::string>& extra = {},
              const std::map<std::string, std::string>& names = {}) {
  // Starts from kPage on each call. An `extra` entry with the same key replaces the default, and
  // new keys such as GTK_THEME or NERIO_E2E_RELOAD are added for that run only.
  auto env = kPage;
  for (const auto& [k, v] : extra) env[k] = v;
  // Each search resumes after the inserted text, so a replacement that itself contains the name is
  // not substituted again and the loop cannot run forever. Example: ICON_PATH becomes the path
  // dumped as JSON, which the script then reads as a quoted string literal.
  for (const auto& [name, text] : names)
    for (auto pos = script.find(name); pos != std::string::npos; pos = script.find(name, pos + text.size()))
      script.replace(pos, name.size(), text);
  // The catch turns any exception in the page into a returned object instead of a missing result,
  // so the failure text reaches the test's output.
  ProbeRun run = run_probe(env, {}, "try {" + kPrelude + script + "} catch (e) { return {thrown: String(e)}; }");
  // Copied before any check runs so a test can still read this run's facts lines after run_page
  // returns, as the resources test does with line("RESOURCES").
  g_last_run = run;
  auto r = run.result();
  // No result means the script never returned a value; the probe's stdout and stderr are printed
  // to show why.
  EXPECT_TRUE(r) << run.out << run.err;
  if (!r) return json::object();
  // A {thrown} key means the script stopped part way, so fields it would have set later are
  // absent.
  EXPECT_FALSE(r->contains("thrown")) << r->dump();
  return *r;
}

// These four mirror the page's `call` helper, which wraps a resolved value as {ok} and a rejection
// as {err}, and the shell's {x, y} and {width, height} objects.
json ok(const json& value) { return {{"ok", value}}; }
json err(const std::string& text) { return {{"err", text}}; }
json position(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int width, int height) { return {{"width", width}, {"height", height}}; }

// The Xvfb screen of tests/e2e/with-display, as a monitor.
void expect_xvfb_screen(const json& monitor) {
  // ASSERT here returns from this helper only, not from the calling test. The remaining field
  // checks are skipped when the value is not an object, for example when the command answered
  // {err} and ["ok"] is null.
  ASSERT_TRUE(monitor.is_object()) << monitor;
  EXPECT_TRUE(monitor["name"].is_string()) << monitor;
  // The work area equals the whole screen and starts at its origin, since nothing reserves space
  // on it.
  EXPECT_EQ(monitor["size"], size(1920, 1200));
  EXPECT_EQ(monitor["position"], position(0, 0));
  EXPECT_EQ(monitor["workArea"], json({{"position", position(0, 0)}, {"size", size(1920, 1200)}}));
  EXPECT_EQ(monitor["scaleFactor"], 1);
}

// Queries every read-only window, webview and app command once, next to xwininfo and xdotool for
// the same window. All of it runs without a window manager, so X geometry and shell geometry
// should agree exactly.
TEST(WindowGroup, AnswersMatchTheXServer) {
  json r = run_page(R"JS(
    const r = {};
    for (const n of ['inner_position', 'inner_size', 'outer_position', 'outer_size', 'scale_factor', 'title', 'theme',
                     'is_visible', 'is_maximized', 'is_minimized', 'is_fullscreen', 'is_decorated', 'is_resizable',
                     'is_closable', 'is_maximizable', 'is_minimizable', 'is_enabled', 'is_always_on_top',
                     'current_monitor', 'activity_name', 'scene_identifier'])
      r[n] = await call('plugin:window|' + n, w);
    r.x = await xwininfo('');
    r.xname = (await host('xdotool getwindowname ' + xid)).trim();
    r.page = [innerWidth, innerHeight];
    r.all = await call('plugin:window|get_all_windows', {});
    r.monitors = await call('plugin:window|available_monitors', {});
    r.primary = await call('plugin:window|primary_monitor', {});
    r.atPoint = await call('plugin:window|monitor_from_point', {x: 1919, y: 10.5});
    r.offScreen = await call('plugin:window|monitor_from_point', {x: 1920, y: 0});
    await host('xdotool mousemove 123 456');
    r.cursor = await call('plugin:window|cursor_position', {});
    r.focusedAtStart = await call('plugin:window|is_focused', w);
    r.webviews = await call('plugin:webview|get_all_webviews', {});
    r.webviewPosition = await call('plugin:webview|webview_position', w);
    r.webviewSize = await call('plugin:webview|webview_size', w);
    // The inspector opens inside the window, below the page, and closes again.
    r.devtools = await call('plugin:webview|internal_toggle_devtools', w);
    r.pageShrank = await until(() => innerHeight < 900, 8000);
    await call('plugin:webview|internal_toggle_devtools', w);
    r.pageBack = await until(() => innerHeight === 900, 8000);
    for (const n of ['name', 'version', 'identifier', 'bundle_type', 'supports_multiple_windows'])
      r['app_' + n] = await call('plugin:app|' + n);
    return r;
  )JS");
  // Without xwininfo's geometry the arithmetic below has nothing to work from, so the test stops
  // here.
  ASSERT_TRUE(r.contains("x")) << r;
  const json& x = r["x"];
  // The page is 900 pixels tall, so any extra height in the X window belongs to the menu bar: an X
  // height of 924 gives menu = 24.
  const int menu = x["height"].get<int>() - 900;  // the menu bar sits above the web view
  EXPECT_GT(menu, 0);
  // The page's own viewport, the shell's inner size and the X window's width must all be 1400 x
  // 900 at scale factor 1.
  EXPECT_EQ(r["page"], json({1400, 900}));
  EXPECT_EQ(r["inner_size"], ok(size(1400, 900)));
  EXPECT_EQ(x["width"], 1400);
  // The inner area is the web view's, so its top is moved down by the menu bar: with the X window
  // at (10, 20) and menu = 24 the expected answer is (10, 44).
  EXPECT_EQ(r["inner_position"], ok(position(x["x"], x["y"].get<int>() + menu)));
  // No window manager: the window has no frame, the outer area is the X window's.
  EXPECT_EQ(r["outer_position"], ok(position(x["x"], x["y"])));
  EXPECT_EQ(r["outer_size"], ok(size(x["width"], x["height"])));
  // The web view position is relative to the window, so it is (0, menu) wherever the window sits
  // on screen.
  EXPECT_EQ(r["webviewPosition"], ok(position(0, menu)));
  EXPECT_EQ(r["webviewSize"], ok(size(1400, 900)));
  EXPECT_EQ(r["scale_factor"], ok(1));
  EXPECT_EQ(r["title"], ok("Nerio"));
  EXPECT_EQ(r["xname"], "Nerio");
  EXPECT_EQ(r["theme"], ok("light"));
  const std::map<std::string, bool> flags = {
      {"is_visible", true},   {"is_maximized", false},  {"is_minimized", false},   {"is_fullscreen", false},
      {"is_decorated", true}, {"is_resizable", true},   {"is_closable", true},     {"is_maximizable", true},
      {"is_minimizable", true}, {"is_enabled", true},   {"is_always_on_top", false}};
  // One EXPECT per flag, with the flag's name streamed so a failure says which one differed.
  for (const auto& [name, value] : flags) EXPECT_EQ(r[name], ok(value)) << name;
  // Neither command is implemented on this platform; both must refuse with exactly this text.
  EXPECT_EQ(r["activity_name"], err("not supported on this platform"));
  EXPECT_EQ(r["scene_identifier"], err("not supported on this platform"));
  // get_all_windows answers labels only, and the main window is the only one.
  EXPECT_EQ(r["all"], ok(json({"main"})));
  // ASSERT before indexing [0]: a second monitor or an {err} answer would make the per-monitor
  // checks below meaningless.
  ASSERT_EQ(r["monitors"]["ok"].size(), 1u) << r["monitors"];
  expect_xvfb_screen(r["monitors"]["ok"][0]);
  expect_xvfb_screen(r["primary"]["ok"]);
  expect_xvfb_screen(r["current_monitor"]["ok"]);
  // The point (1919, 10.5) lies on the last column of the 1920-wide screen; a fractional y is
  // accepted.
  expect_xvfb_screen(r["atPoint"]["ok"]);
  // x = 1920 is one past the right edge, so no monitor contains the point and the answer is
  // ok(null), not an error.
  EXPECT_EQ(r["offScreen"], ok(nullptr));
  // xdotool moved the pointer to (123, 456) just before the query, so cursor_position reads the
  // live X pointer.
  EXPECT_EQ(r["cursor"], ok(position(123, 456)));
  EXPECT_EQ(r["focusedAtStart"], ok(true));
  // One webview, labelled main, inside the window labelled main.
  EXPECT_EQ(r["webviews"], ok(json::array({{{"label", "main"}, {"windowLabel", "main"}}})));
  // The toggle answers null. Its effect is judged instead by the page height dropping below 900
  // and then returning to exactly 900.
  EXPECT_EQ(r["devtools"], ok(nullptr));
  EXPECT_EQ(r["pageShrank"], true);
  EXPECT_EQ(r["pageBack"], true);
  EXPECT_EQ(r["app_name"], ok("Nerio"));
  EXPECT_EQ(r["app_version"], ok("1.3.3"));
  // Only the type is fixed, so the test holds whatever identifier is configured.
  EXPECT_TRUE(r["app_identifier"]["ok"].is_string()) << r["app_identifier"];
  EXPECT_EQ(r["app_bundle_type"], ok(nullptr));
  EXPECT_EQ(r["app_supports_multiple_windows"], ok(true));
}

// Runs with a window manager so the window gets a frame and EWMH hints, then checks frame
// geometry, the maximise toggle and focus changes as xprop and xdotool see them. Every wait polls
// until the condition holds, because the window manager applies changes some time after the shell
// asks.
TEST(WindowGroup, FrameAndMaximiseToggleAsTheWindowManagerSeesThem) {
  WindowManager wm;
  // running() is checked before the page runs; without a window manager there would be no
  // _NET_FRAME_EXTENTS, and the script's first wait would time out.
  ASSERT_TRUE(WindowManager::running());
  json r = run_page(R"JS(
    const r = {};
    const state = async () => await host('xprop -id ' + xid + ' _NET_WM_STATE');
    const maximizedHint = async () => /_NET_WM_STATE_MAXIMIZED_VERT/.test(await state()) && /_NET_WM_STATE_MAXIMIZED_HORZ/.test(await state());
    await until(async () => /= \d/.test(await host('xprop -id ' + xid + ' _NET_FRAME_EXTENTS')), 3000);
    r.client = await xwininfo('');
    r.extents = (await host('xprop -id ' + xid + ' _NET_FRAME_EXTENTS')).match(/= (.*)/)[1].split(', ').map(Number);
    r.outerPosition = await call('plugin:window|outer_position', w);
    r.outerSize = await call('plugin:window|outer_size', w);
    r.decorated = await call('plugin:window|is_decorated', w);
    r.toggleOn = await call('plugin:window|internal_toggle_maximize', w);
    r.hintOn = await until(maximizedHint, 5000);
    r.maximized = await until(async () => (await call('plugin:window|is_maximized', w)).ok === true, 5000);
    r.stateOn = await state();
    await until(async () => (await call('plugin:window|outer_size', w)).ok.width === 1920, 5000);
    r.outerMaximized = await call('plugin:window|outer_size', w);
    r.toggleOff = await call('plugin:window|internal_toggle_maximize', w);
    r.hintOff = await until(async () => !(await maximizedHint()), 5000);
    r.restored = await until(async () => (await call('plugin:window|is_maximized', w)).ok === false, 5000);
    await until(async () => (await call('plugin:window|inner_size', w)).ok.width === 1400, 5000);
    r.innerAfter = await call('plugin:window|inner_size', w);
    // Focus moves to another program's window and back, through the window manager.
    await host('xmessage -geometry +1500+900 elsewhere >/dev/null 2>&1 &');
    await host("xdotool search --sync --name '^xmessage$' windowactivate --sync");
    r.focusLeft = await until(async () => (await call('plugin:window|is_focused', w)).ok === false, 5000);
    await host('xdotool windowactivate --sync ' + xid);
    r.focusBack = await until(async () => (await call('plugin:window|is_focused', w)).ok === true, 5000);
    return r;
  )JS");
  ASSERT_TRUE(r.contains("client")) << r;
  // The frame: the client window grown by the extents the window manager announces
  // (left, right, top, bottom).
  const json& client = r["client"];
  const json& e = r["extents"];
  // _NET_FRAME_EXTENTS carries four values; fewer would make the indexes below read nulls.
  ASSERT_EQ(e.size(), 4u) << r;
  EXPECT_GT(e[2].get<int>(), 0) << "a title bar";
  // The outer origin is the client's minus the left and top extents: a client at (100, 150) with
  // extents 2, 2, 30, 2 gives (98, 120).
  EXPECT_EQ(r["outerPosition"], ok(position(client["x"].get<int>() - e[0].get<int>(), client["y"].get<int>() - e[2].get<int>())));
  // Width adds left and right, height adds top and bottom: a 1400 x 924 client with extents 2, 2,
  // 30, 2 gives an outer size of 1404 x 956.
  EXPECT_EQ(r["outerSize"], ok(size(client["width"].get<int>() + e[0].get<int>() + e[1].get<int>(),
                                    client["height"].get<int>() + e[2].get<int>() + e[3].get<int>())));
  EXPECT_EQ(r["decorated"], ok(true));
  // The toggle answers null at once. The script then waited separately for the _NET_WM_STATE hint
  // and for is_maximized, since both change only after the window manager acts.
  EXPECT_EQ(r["toggleOn"], ok(nullptr));
  // stateOn is printed on failure to show the raw _NET_WM_STATE that was read.
  EXPECT_EQ(r["hintOn"], true) << r["stateOn"];
  EXPECT_EQ(r["maximized"], true);
  // The script waited up to 5 s for the outer width to reach 1920 before reading this size.
  EXPECT_EQ(r["outerMaximized"], ok(size(1920, 1200))) << "the frame fills the screen";
  EXPECT_EQ(r["toggleOff"], ok(nullptr));
  EXPECT_EQ(r["hintOff"], true);
  EXPECT_EQ(r["restored"], true);
  // After the second toggle the client returns to the 1400 x 900 size it had before maximising.
  EXPECT_EQ(r["innerAfter"], ok(size(1400, 900)));
  // focusLeft is read after an xmessage window was activated, focusBack after the main window was
  // activated again, so is_focused must follow both directions.
  EXPECT_EQ(r["focusLeft"], true);
  EXPECT_EQ(r["focusBack"], true);
}

// GTK_THEME is set for this run only, through run_page's extra map. The IPC command answers {ok},
// while the global interface's theme() resolves to the bare string.
TEST(WindowGroup, ThemeFollowsTheDesktopsDarkChoice) {
  json r = run_page(R"JS(
    return {theme: await call('plugin:window|theme', w), global: await window.__WEFT__.window.getCurrentWindow().theme()};
  )JS", {{"GTK_THEME", "Adwaita:dark"}});
  EXPECT_EQ(r["theme"], ok("dark"));
  EXPECT_EQ(r["global"], "dark");
}

// Creates images from raw RGBA, from a PNG the page drew and from the icon file on disk, compares
// pixels and sizes, then closes one image and checks that only it is refused afterwards.
TEST(ImageGroup, PixelsRoundTripAndAFreedImageIsRefused) {
  json r = run_page(R"JS(
    const b64 = (bytes) => btoa(String.fromCharCode(...bytes));
    const r = {};
    // 3 x 2 pixels, some of them half transparent: the same bytes must come back.
    const pixels = [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 250, 251, 252, 253, 9, 8, 7, 6];
    r.made = await call('plugin:image|new', {rgba: b64(pixels), width: 3, height: 2});
    r.rgba = await call('plugin:image|rgba', {rid: r.made.ok});
    r.sent = b64(pixels);
    r.size = await call('plugin:image|size', {rid: r.made.ok});
    // A PNG drawn by the page itself, decoded by the shell.
    const canvas = document.createElement('canvas');
    canvas.width = 4; canvas.height = 5;
    const g = canvas.getContext('2d');
    g.fillStyle = 'rgb(10, 20, 30)'; g.fillRect(0, 0, 4, 5);
    g.fillStyle = 'rgb(200, 100, 50)'; g.fillRect(1, 1, 2, 2);
    const png = new Uint8Array(await (await new Promise(done => canvas.toBlob(done, 'image/png'))).arrayBuffer());
    r.drawn = b64(g.getImageData(0, 0, 4, 5).data);
    r.png = await call('plugin:image|from_bytes', {bytes: b64(png)});
    r.pngRgba = await call('plugin:image|rgba', {rid: r.png.ok});
    r.pngSize = await call('plugin:image|size', {rid: r.png.ok});
    // The same file read from disk and from its bytes.
    r.file = await call('plugin:image|from_path', {path: ICON_PATH});
    r.fileSize = await call('plugin:image|size', {rid: r.file.ok});
    r.fileRgba = await call('plugin:image|rgba', {rid: r.file.ok});
    r.fileBytes = await call('plugin:image|from_bytes', {bytes: (await host("base64 -w0 '" + ICON_PATH + "'")).trim()});
    r.fileBytesRgba = await call('plugin:image|rgba', {rid: r.fileBytes.ok});
    // Freed: every later use is refused, a second close too.
    r.close = await call('plugin:resources|close', {rid: r.made.ok});
    r.afterClose = await call('plugin:image|rgba', {rid: r.made.ok});
    r.sizeAfterClose = await call('plugin:image|size', {rid: r.made.ok});
    r.closeAgain = await call('plugin:resources|close', {rid: r.made.ok});
    r.others = await call('plugin:image|size', {rid: r.png.ok});
    return r;
  )JS", {}, {{"ICON_PATH", json(ICON_PATH).dump()}});
  ASSERT_TRUE(r.contains("made")) << r;
  // The rid must be a non-negative integer before get<unsigned> reads it for the error texts
  // below.
  ASSERT_TRUE(r["made"]["ok"].is_number_unsigned()) << r["made"];
  const auto rid = r["made"]["ok"].get<unsigned>();
  // rgba answers with base64 of the bytes, so equality with the sent base64 means every channel,
  // alpha included, came back unchanged.
  EXPECT_EQ(r["rgba"], ok(r["sent"]));
  EXPECT_EQ(r["size"], ok(size(3, 2)));
  // The shell's decoding of the canvas PNG must match the canvas's own getImageData, byte for
  // byte.
  EXPECT_EQ(r["pngRgba"], ok(r["drawn"]));
  EXPECT_EQ(r["pngSize"], ok(size(4, 5)));
  // The icon at ICON_PATH decodes to 32 x 32.
  EXPECT_EQ(r["fileSize"], ok(size(32, 32)));
  // Reading the icon by path and from its base64 bytes must give the same pixels, while each call
  // still makes a separate resource.
  EXPECT_EQ(r["fileRgba"], r["fileBytesRgba"]);
  EXPECT_NE(r["file"]["ok"], r["fileBytes"]["ok"]) << "each image is a resource of its own";
  EXPECT_EQ(r["close"], ok(nullptr));
  // The refusal names the closed rid, so both later reads and the second close share one expected
  // text.
  const std::string gone = "no resource with id " + std::to_string(rid);
  EXPECT_EQ(r["afterClose"], err(gone));
  EXPECT_EQ(r["sizeAfterClose"], err(gone));
  EXPECT_EQ(r["closeAgain"], err(gone));
  // Closing one image leaves the PNG image usable and still 4 x 5.
  EXPECT_EQ(r["others"], ok(size(4, 5)));
}

// Menus: built from the page, shown as the window's menu bar and as a pop-up, activated
// through the X server (a shortcut, the keyboard, mouse clicks) with the events received.
TEST(MenuGroup, BuiltShownActivatedAndChanged) {
  // Each heard() call empties `events` after waiting, so every expectation below holds only the
  // events of its own step, or a 'missing' marker followed by whatever did arrive.
  json r = run_page(R"JS(
    const events = [];
    await window.__WEFT__.event.listen('weft://menu-event', (e) => events.push(e.payload));
    const heard = async (id) => { const ok = await until(() => events.includes(id), 5000); const got = events.slice(); events.length = 0; return ok ? got : ['missing ' + id, ...got]; };
    const make = async (kind, options) => (await call('plugin:menu|new', {kind, options})).ok;
    const key = async (k) => { await host('xdotool key ' + k); await sleep(300); };
    // The pop-up or opened menu: a second visible window of the program.
    const popover = async () => {
      let id = '';
      await until(async () => {
        id = (await host("xdotool search --onlyvisible --classname nerio_e2e_probe")).split('\n').map(s => s.trim()).filter(s => s && s !== xid)[0] || '';
        return id !== '';
      }, 5000);
      const t = await host('xwininfo -id ' + id);
      const n = (k) => Number(t.match(new RegExp(k + ':\\s+(-?\\d+)'))[1]);
      return {x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), width: n('Width'), height: n('Height')};
    };
    const clickMiddle = async (g) => { await host('xdotool mousemove ' + (g.x + g.width / 2) + ' ' + (g.y + g.height / 2) + ' click 1'); };
    const r = {};
    const rgba = btoa(String.fromCharCode(...new Array(16 * 16 * 4).fill(200)));
    const image = (await call('plugin:image|new', {rgba, width: 16, height: 16})).ok;
    const hello = await make('MenuItem', {id: 'hello', text: 'Hello', accelerator: 'CmdOrCtrl+Shift+K'});
    const check = await make('Check', {id: 'check', text: 'Checked', checked: true});
    const third = await make('Icon', {id: 'third', text: 'Third', icon: image});
    const separator = await make('Predefined', {item: 'Separator'});
    const copy = await make('Predefined', {item: 'Copy'});
    const things = await make('Submenu', {id: 'things', text: 'Things', items: [hello.rid, check.rid, third.rid]});
    const inner = await make('Submenu', {id: 'inner', text: 'Inner', items: []});
    const more = await make('Submenu', {text: 'More', items: [inner.rid, separator.rid, copy.rid]});
    const bar = await make('Menu', {id: 'bar', items: [things.rid, more.rid]});
    r.made = {hello, copy, more};
    r.set = await call('plugin:menu|set_as_window_menu', {rid: bar.rid});
    await sleep(300);
    await host('xdotool windowfocus --sync ' + xid);

    // A shortcut, the keyboard through the menu bar, and mouse clicks.
    await key('ctrl+shift+k');
    r.byShortcut = await heard('hello');
    await key('F10'); await key('Down'); await key('Down'); await key('Return');
    r.byKeyboard = await heard('third');
    await host('xdotool mousemove ' + (r.client = await xwininfo('')).x + 20 + ' ' + (r.client.y + 12) + ' click 1');
    await clickMiddle(await popover());
    r.byClick = await heard('check');
    r.checkedAfterClick = await call('plugin:menu|is_checked', {rid: check.rid});

    // Changes show at once: a disabled item no longer answers its shortcut, a new text.
    r.setEnabled = await call('plugin:menu|set_enabled', {rid: hello.rid, enabled: false});
    r.isEnabled = await call('plugin:menu|is_enabled', {rid: hello.rid});
    await key('ctrl+shift+k');
    await sleep(500);
    r.disabledShortcut = events.slice();
    await call('plugin:menu|set_enabled', {rid: hello.rid, enabled: true});
    r.setText = await call('plugin:menu|set_text', {rid: hello.rid, text: 'Hello again'});
    r.text = await call('plugin:menu|text', {rid: hello.rid});
    r.setChecked = await call('plugin:menu|set_checked', {rid: check.rid, checked: true});
    r.isChecked = await call('plugin:menu|is_checked', {rid: check.rid});
    r.newShortcut = await call('plugin:menu|set_accelerator', {rid: hello.rid, accelerator: 'Alt+F5'});
    await key('alt+F5');
    r.byNewShortcut = await heard('hello');
    r.setIcon = await call('plugin:menu|set_icon', {rid: third.rid, icon: null});

    // Structure: items, get, insert, prepend, remove, remove_at.
    r.items = await call('plugin:menu|items', {rid: things.rid});
    r.getDeep = await call('plugin:menu|get', {rid: bar.rid, id: 'inner'});
    r.getNone = await call('plugin:menu|get', {rid: bar.rid, id: 'nothing'});
    const late = await make('MenuItem', {id: 'late', text: 'Late', accelerator: 'Ctrl+L'});
    r.insert = await call('plugin:menu|insert', {rid: things.rid, items: [late.rid], position: 1});
    r.prepend = await call('plugin:menu|prepend', {rid: things.rid, items: [late.rid]});
    r.afterInsert = (await call('plugin:menu|items', {rid: things.rid})).ok.map(i => i.id);
    r.remove = await call('plugin:menu|remove', {rid: things.rid, item: late.rid});
    r.removeAt = await call('plugin:menu|remove_at', {rid: things.rid, position: 0});
    r.removeAtPast = await call('plugin:menu|remove_at', {rid: things.rid, position: 99});
    r.afterRemove = (await call('plugin:menu|items', {rid: things.rid})).ok.map(i => i.id);
    r.append = await call('plugin:menu|append', {rid: things.rid, items: [late.rid]});
    await key('ctrl+l');
    r.appendedActivated = await heard('late');

    // A pop-up at a point of the page, its middle item clicked.
    r.popup = await call('plugin:menu|popup', {rid: things.rid, at: {x: 300, y: 200}});
    const pop = await popover();
    r.popupPlace = [pop.x - r.client.x, pop.y - r.client.y];
    await clickMiddle(pop);
    r.byPopup = await heard('third');
    // Without a point it opens at the pointer.
    await until(async () => (await host("xdotool search --onlyvisible --classname nerio_e2e_probe")).trim().split('\n').length === 1, 3000);
    await host('xdotool mousemove ' + (r.client.x + 700) + ' ' + (r.client.y + 500));
    r.popupAtPointer = await call('plugin:menu|popup', {rid: things.rid});
    const atPointer = await popover();
    r.pointerPlace = [atPointer.x - r.client.x, atPointer.y - r.client.y];
    await key('Escape');

    // The standard menu as the application's menu.
    const standard = (await call('plugin:menu|create_default', {})).ok;
    r.defaultItems = (await call('plugin:menu|items', {rid: standard.rid})).ok;
    r.defaultTexts = [];
    for (const i of r.defaultItems) r.defaultTexts.push((await call('plugin:menu|text', {rid: i.rid})).ok);
    r.editItems = [];
    for (const i of (await call('plugin:menu|items', {rid: r.defaultItems[2].rid})).ok) r.editItems.push((await call('plugin:menu|text', {rid: i.rid})).ok);
    r.appMenu = await call('plugin:menu|set_as_app_menu', {rid: standard.rid});
    r.helpMenu = await call('plugin:menu|set_as_help_menu_for_nsapp', {rid: standard.rid});
    r.windowsMenu = await call('plugin:menu|set_as_windows_menu_for_nsapp', {rid: standard.rid});
    // Freed: refused from then on, but the menus that hold it keep it.
    r.close = await call('plugin:resources|close', {rid: check.rid});
    r.textAfterClose = await call('plugin:menu|text', {rid: check.rid});
    r.stillInMenu = (await call('plugin:menu|items', {rid: things.rid})).ok.map(i => i.id);
    r.page = [innerWidth, innerHeight];
    return r;
  )JS");
  ASSERT_TRUE(r.contains("made")) << r;
  EXPECT_EQ(r["made"]["hello"]["id"], "hello");
  // rfind(prefix, 0) == 0 is a starts-with test: a predefined item created without an id gets one
  // generated by the shell.
  EXPECT_EQ(r["made"]["copy"]["id"].get<std::string>().rfind("weft-menu-", 0), 0u) << "an id of the shell's own";
  EXPECT_EQ(r["set"], ok(nullptr));
  EXPECT_EQ(r["byShortcut"], json({"hello"}));
  EXPECT_EQ(r["byKeyboard"], json({"third"}));
  EXPECT_EQ(r["byClick"], json({"check"}));
  // The check item was created checked, so one click leaves it unchecked.
  EXPECT_EQ(r["checkedAfterClick"], ok(false)) << "a click toggles a check item";
  EXPECT_EQ(r["setEnabled"], ok(nullptr));
  EXPECT_EQ(r["isEnabled"], ok(false));
  // heard('check') had emptied events, and the disabled shortcut plus a 500 ms wait added nothing.
  EXPECT_EQ(r["disabledShortcut"], json::array());
  EXPECT_EQ(r["text"], ok("Hello again"));
  // set_checked(true) came after the click had unchecked the item.
  EXPECT_EQ(r["isChecked"], ok(true));
  EXPECT_EQ(r["newShortcut"], ok(nullptr));
  // After set_accelerator, the new Alt+F5 shortcut activates hello.
  EXPECT_EQ(r["byNewShortcut"], json({"hello"}));
  EXPECT_EQ(r["setIcon"], ok(nullptr));
  const auto& items = r["items"]["ok"];
  ASSERT_EQ(items.size(), 3u) << r["items"];
  // Each entry of items carries the rid that new returned, the id and the kind.
  EXPECT_EQ(items[0], json({{"rid", r["made"]["hello"]["rid"]}, {"id", "hello"}, {"kind", "MenuItem"}}));
  EXPECT_EQ(items[1]["kind"], "Check");
  EXPECT_EQ(items[2]["kind"], "Icon");
  EXPECT_EQ(r["getDeep"]["ok"]["id"], "inner");
  EXPECT_EQ(r["getDeep"]["ok"]["kind"], "Submenu");
  // get searches nested submenus (inner sits under More, not directly under bar), and an unknown
  // id answers null rather than an error.
  EXPECT_EQ(r["getNone"], ok(nullptr));
  // Trace: things starts as hello, check, third; insert at position 1 gives hello, late, check,
  // third; prepend puts late first. The same rid may therefore appear twice in one menu.
  EXPECT_EQ(r["afterInsert"], json({"late", "hello", "late", "check", "third"}));
  EXPECT_EQ(r["remove"], ok(nullptr));
  // remove took out the first late, leaving hello, late, check, third; remove_at 0 then answers
  // with the hello it removed.
  EXPECT_EQ(r["removeAt"]["ok"]["id"], "hello");
  // remove_at past the end answers null, while insert past the end is refused in the argument
  // test.
  EXPECT_EQ(r["removeAtPast"], ok(nullptr));
  EXPECT_EQ(r["afterRemove"], json({"late", "check", "third"}));
  // An item appended to a menu that is already set as the window menu still answers its Ctrl+L
  // shortcut.
  EXPECT_EQ(r["appendedActivated"], json({"late"}));
  EXPECT_EQ(r["popup"], ok(nullptr));
  // The pop-up opens at the point, below the menu bar that sits above the page.
  ASSERT_EQ(r["popupPlace"].size(), 2u);
  // Offsets are measured from the X window's top-left: y adds 24 pixels for the menu bar to the
  // page's 200, with 40 pixels of tolerance on each axis.
  EXPECT_NEAR(r["popupPlace"][0].get<int>(), 300, 40) << r["popupPlace"];
  EXPECT_NEAR(r["popupPlace"][1].get<int>(), 200 + 24, 40) << r["popupPlace"];
  EXPECT_EQ(r["byPopup"], json({"third"}));
  EXPECT_EQ(r["popupAtPointer"], ok(nullptr));
  ASSERT_EQ(r["pointerPlace"].size(), 2u);
  // Without `at`, the pop-up opens near the pointer, which was moved to 700, 500 from the X
  // window's corner after the earlier pop-up had closed.
  EXPECT_NEAR(r["pointerPlace"][0].get<int>(), 700, 40) << r["pointerPlace"];
  EXPECT_NEAR(r["pointerPlace"][1].get<int>(), 500, 40) << r["pointerPlace"];
  // create_default gives six top-level submenus; index 2 is Edit, whose item texts the script
  // gathered.
  ASSERT_EQ(r["defaultItems"].size(), 6u) << r["defaultItems"];
  EXPECT_EQ(r["defaultTexts"], json({"Nerio", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(r["editItems"], json({"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(r["appMenu"], ok(nullptr));
  // Both commands belong to another platform and are refused here, while set_as_app_menu succeeds.
  EXPECT_EQ(r["helpMenu"], err("not supported on this platform"));
  EXPECT_EQ(r["windowsMenu"], err("not supported on this platform"));
  EXPECT_EQ(r["close"], ok(nullptr));
  // items[1] is the check item, the one that was closed, so its rid appears in the refusal.
  EXPECT_EQ(r["textAfterClose"], err("no resource with id " + std::to_string(items[1]["rid"].get<int>())));
  // Order after the append step is late, check, third, late, with the closed check item still
  // listed.
  EXPECT_EQ(r["stillInMenu"], json({"late", "check", "third", "late"}));
}

// The global interface reaches every group, with its own forms (screen units, images as
// bytes, menu actions).
TEST(GlobalInterface, ReachesTheGroups) {
  // Drives the same groups through window.__WEFT__'s wrapper objects, which return typed units,
  // byte arrays and menu items with action callbacks instead of raw IPC answers.
  json r = run_page(R"JS(
    const g = window.__WEFT__;
    const r = {};
    const main = g.window.getCurrentWindow();
    const inner = await main.innerSize();
    r.inner = [inner.type, inner.width, inner.height];
    const half = inner.toLogical(2);
    r.half = [half.type, half.width, half.height];
    r.innerPosition = (await main.innerPosition()).type;
    r.title = await main.title();
    r.maximized = await main.isMaximized();
    r.monitor = (await main.currentMonitor()).size.width;
    r.activity = await main.activityName().catch(e => e);
    r.windows = (await g.window.getAllWindows()).map(w => w.label);
    r.monitors = (await g.window.availableMonitors()).map(m => [m.size.width, m.size.height, m.workArea.size.type]);
    r.primary = (await g.window.primaryMonitor()).scaleFactor;
    r.atPoint = await g.window.monitorFromPoint(-5, -5);
    r.cursor = (await g.window.cursorPosition()).type;
    const view = g.webview.getCurrentWebview();
    r.webview = [view.label, view.windowLabel, (await view.size()).width, (await view.position()).x];
    r.webviews = (await g.webview.getAllWebviews()).map(v => [v.label, v.windowLabel]);
    r.app = [await g.app.getName(), await g.app.getBundleType(), await g.app.supportsMultipleWindows(),
             typeof await g.app.getToolkitVersion()];
    const stopExit = await g.app.onExit(() => {});
    r.stopExit = await stopExit();
    r.unknownAppEvent = await window.__WEFT_IPC__.invoke('plugin:app|register_listener', {event: 'weft://focus', handler: 1}).catch(e => e);
    const picture = await g.image.Image.new(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), 2, 1);
    r.pixels = Array.from(await picture.rgba());
    r.pictureSize = await picture.size();
    await picture.close();
    r.afterClose = await picture.size().catch(e => e);
    const fired = [];
    const bar = await g.menu.Menu.new({items: [{text: 'File', items: [
      {id: 'open', text: 'Open', accelerator: 'Ctrl+Shift+O', action: id => fired.push(id)},
      {item: 'Separator'},
      {id: 'wrap', text: 'Wrap', checked: false, action: id => fired.push(id)},
      {item: 'Quit'}]}]});
    r.bar = bar.id;
    await bar.setAsWindowMenu();
    const file = (await bar.items())[0];
    r.fileText = await file.text();
    r.fileItems = (await file.items()).map(i => [i.id.startsWith('weft-menu-') ? 'own' : i.id, i instanceof g.menu.CheckMenuItem]);
    await host('xdotool windowfocus --sync ' + xid);
    await host('xdotool key ctrl+shift+o');
    await until(() => fired.length > 0, 5000);
    await host('xdotool key F10'); await sleep(300);
    await host('xdotool key Down'); await sleep(300);
    await host('xdotool key Return');
    await until(() => fired.length > 1, 5000);
    r.fired = fired;
    r.wrapChecked = await (await bar.get('wrap')).isChecked();
    return r;
  )JS");
  ASSERT_TRUE(r.contains("inner")) << r;
  EXPECT_EQ(r["inner"], json({"Physical", 1400, 900}));
  // toLogical(2) divides by the given factor: 1400 x 900 physical becomes 700 x 450 logical.
  EXPECT_EQ(r["half"], json({"Logical", 700, 450}));
  EXPECT_EQ(r["innerPosition"], "Physical");
  EXPECT_EQ(r["title"], "Nerio");
  EXPECT_EQ(r["maximized"], false);
  EXPECT_EQ(r["monitor"], 1920);
  EXPECT_EQ(r["activity"], "not supported on this platform");
  EXPECT_EQ(r["windows"], json({"main"}));
  EXPECT_EQ(r["monitors"], json::array({{1920, 1200, "Physical"}}));
  EXPECT_EQ(r["primary"], 1);
  // (-5, -5) lies left of and above the only screen, so no monitor is found and the wrapper
  // resolves to null.
  EXPECT_EQ(r["atPoint"], nullptr);
  EXPECT_EQ(r["cursor"], "Physical");
  EXPECT_EQ(r["webview"], json({"main", "main", 1400, 0}));
  EXPECT_EQ(r["webviews"], json::array({{"main", "main"}}));
  // Bundle type is null here; getToolkitVersion is only checked to be a string.
  EXPECT_EQ(r["app"], json({"Nerio", nullptr, true, "string"}));
  // Calling the unlisten function that onExit returned resolves with nothing.
  EXPECT_EQ(r["stopExit"], nullptr);
  // register_listener accepts only the exit event; any other event name is rejected with this
  // text.
  EXPECT_EQ(r["unknownAppEvent"], "invalid args `event` for command `register_listener`: unknown application event "
                                   "\"weft://focus\", expected \"weft://app-exit\"");
  // Image.new takes a Uint8Array and rgba() gives bytes back: 8 bytes for 2 x 1 pixels, unchanged.
  EXPECT_EQ(r["pixels"], json({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(r["pictureSize"], size(2, 1));
  // After close, the wrapper's calls reject with the resource error.
  EXPECT_TRUE(r["afterClose"].get<std::string>().starts_with("no resource with id ")) << r["afterClose"];
  EXPECT_TRUE(r["bar"].get<std::string>().starts_with("weft-menu-"));
  EXPECT_EQ(r["fileText"], "File");
  // Separator and Quit get shell-made ids, shown as 'own'; only the item given `checked` becomes a
  // CheckMenuItem.
  EXPECT_EQ(r["fileItems"], json::array({{"open", false}, {"own", false}, {"wrap", true}, {"own", false}}));
  // The script waited for each firing before the next key sequence, so the order is fixed: open by
  // shortcut, then wrap through the menu bar.
  EXPECT_EQ(r["fired"], json({"open", "wrap"}));
  // Activating wrap toggled its check from false to true.
  EXPECT_EQ(r["wrapChecked"], true);
}

// Resources belong to the page load that made them: a reload frees them all.
TEST(ResourcesGroup, APageThatGoesTakesItsResourcesWithIt) {
  // mkstemp fills in the XXXXXX and opens the file; its path reaches the probe as
  // NERIO_E2E_BEFORE_RELOAD.
  char before_path[] = "/tmp/groups-before.XXXXXX";
  int fd = mkstemp(before_path);
  // This first page makes five resources: three images, a menu item and a menu holding it.
  const std::string before = R"JS(
    const rgba = btoa('\x01\x02\x03\x04');
    for (let i = 0; i < 3; i++) await window.__WEFT_IPC__.invoke('plugin:image|new', {rgba, width: 1, height: 1});
    const item = await window.__WEFT_IPC__.invoke('plugin:menu|new', {kind: 'MenuItem', options: {text: 'Old'}});
    const menu = await window.__WEFT_IPC__.invoke('plugin:menu|new', {kind: 'Menu', options: {items: [item.rid]}});
    window.name = JSON.stringify([item.rid, menu.rid]);  // survives the reload
  )JS";
  // A short write would leave a cut-off script, so the whole length is required.
  ASSERT_EQ(write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  close(fd);
  // With NERIO_E2E_RELOAD set, this script reads the first page's rids back from window.name and
  // tries them.
  json r = run_page(R"JS(
    const [itemRid, menuRid] = JSON.parse(window.name);
    return {
      oldItem: await call('plugin:menu|text', {rid: itemRid}),
      oldClose: await call('plugin:resources|close', {rid: menuRid}),
      fresh: await call('plugin:image|new', {rgba: btoa('\x01\x02\x03\x04'), width: 1, height: 1}),
    };
  )JS", {{"NERIO_E2E_RELOAD", "1"}, {"NERIO_E2E_BEFORE_RELOAD", before_path}});
  // Removed right after the run, before any ASSERT below can return early.
  unlink(before_path);
  ASSERT_TRUE(r.contains("oldItem")) << r;
  // Both old rids are refused: the item for a read, the menu for a close.
  EXPECT_TRUE(r["oldItem"]["err"].get<std::string>().starts_with("no resource with id ")) << r["oldItem"];
  EXPECT_TRUE(r["oldClose"]["err"].get<std::string>().starts_with("no resource with id ")) << r["oldClose"];
  // A page after the reload can still create resources.
  EXPECT_TRUE(r["fresh"]["ok"].is_number()) << r["fresh"];
  // Trace: the first page's five resources are gone, and the image made by `fresh` is the one
  // counted.
  EXPECT_EQ(g_last_run.line("RESOURCES"), "1") << "only the new page's image is left";
}

// A page that listens for the application's exit hears it, and may still call the shell,
// when the program is asked to quit (here by the Quit shortcut through the X server).
TEST(AppGroup, PagesHearThatTheProgramIsAboutToQuit) {
  // The page writes this path through the host command. It is removed first so that a file left by
  // an earlier run cannot pass the check.
  const std::string mark = "/tmp/groups-heard-exit";
  unlink(mark.c_str());
  // run_probe is called directly because no result is expected: the program should end during the
  // 10 s sleep, and 'still running' would only come back if Ctrl+Q did not quit it.
  ProbeRun run = run_probe(kPage, {}, "try {" + kPrelude + R"JS(
    await window.__WEFT__.app.onExit((e) => {
      window.__WEFT_IPC__.invoke('plugin:tray|set_tooltip', {command: 'echo ' + e.event + ' > /tmp/groups-heard-exit'});
    });
    await host('xdotool windowfocus --sync ' + xid);
    await host('xdotool key ctrl+q');
    await sleep(10000);
    return 'still running';
  )JS" + "} catch (e) { return {thrown: String(e)}; }");
  // Quitting through Ctrl+Q must still end with exit status zero.
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_FALSE(run.result()) << "the program ended before the page script did: " << run.out;
  // The listener's command wrote e.event into the mark file; if the file is absent, getline leaves
  // the line empty and the check fails.
  std::ifstream heard(mark);
  std::string line;
  std::getline(heard, line);
  EXPECT_EQ(line, "weft://app-exit");
}

// Sends each malformed call once and compares its refusal text exactly, or by its beginning where
// the text includes a lower layer's message.
TEST(CommandGroups, WrongArgumentsAreRefusedWithTheirTexts) {
  json r = run_page(R"JS(
    const made = async (kind, options) => (await call('plugin:menu|new', {kind, options})).ok.rid;
    const m1 = await made('Menu', {}), m2 = await made('Menu', {});
    const sub = await made('Submenu', {text: 'Sub'}), item = await made('MenuItem', {text: 'Item'});
    const icon = await made('Icon', {text: 'Icon'}), sep = await made('Predefined', {item: 'Separator'});
    const cases = {
      newNoKind: ['plugin:menu|new', {}],
      newBadKind: ['plugin:menu|new', {kind: 'Tray'}],
      newOptionsList: ['plugin:menu|new', {kind: 'Menu', options: []}],
      newItemNoText: ['plugin:menu|new', {kind: 'MenuItem', options: {}}],
      newEmptyId: ['plugin:menu|new', {kind: 'MenuItem', options: {id: '', text: 'x'}}],
      newBadModifier: ['plugin:menu|new', {kind: 'MenuItem', options: {text: 'x', accelerator: 'Ctrl+Hyper+K'}}],
      newBadKey: ['plugin:menu|new', {kind: 'Check', options: {text: 'x', accelerator: 'Shift+Banana'}}],
      newNoKey: ['plugin:menu|new', {kind: 'MenuItem', options: {text: 'x', accelerator: 'Ctrl+'}}],
      newBadPredefined: ['plugin:menu|new', {kind: 'Predefined', options: {item: 'Explode'}}],
      newItemsNotList: ['plugin:menu|new', {kind: 'Menu', options: {items: 3}}],
      newItemsUnknown: ['plugin:menu|new', {kind: 'Submenu', options: {text: 's', items: [987654]}}],
      menuIntoMenu: ['plugin:menu|append', {rid: m1, items: [m2]}],
      submenuIntoItself: ['plugin:menu|append', {rid: sub, items: [sub]}],
      insertPastEnd: ['plugin:menu|insert', {rid: m1, items: [item], position: 5}],
      removeNotThere: ['plugin:menu|remove', {rid: m1, item: item}],
      checkedOfItem: ['plugin:menu|is_checked', {rid: item}],
      textOfSeparator: ['plugin:menu|text', {rid: sep}],
      textOfMenu: ['plugin:menu|set_text', {rid: m1, text: 'x'}],
      itemsOfItem: ['plugin:menu|items', {rid: item}],
      submenuAsWindowMenu: ['plugin:menu|set_as_window_menu', {rid: sub}],
      windowMenuNoWindow: ['plugin:menu|set_as_window_menu', {rid: m1, window: 'nope'}],
      popupBadPoint: ['plugin:menu|popup', {rid: m1, at: {x: 1}}],
      iconNotAnImage: ['plugin:menu|set_icon', {rid: icon, icon: m1}],
      enabledNotBoolean: ['plugin:menu|set_enabled', {rid: item, enabled: 1}],
      menuUnknownRid: ['plugin:menu|text', {rid: 99999}],
      titleNoLabel: ['plugin:window|title', {}],
      titleNumberLabel: ['plugin:window|title', {label: 5}],
      titleUnknownWindow: ['plugin:window|title', {label: 'nope'}],
      maximizeUnknownWindow: ['plugin:window|internal_toggle_maximize', {label: 'Main'}],
      titleBytes: ['plugin:window|title', new Uint8Array([1])],
      pointNoY: ['plugin:window|monitor_from_point', {x: 1}],
      pointTextX: ['plugin:window|monitor_from_point', {x: '1', y: 2}],
      webviewNoLabel: ['plugin:webview|webview_size', {}],
      webviewUnknown: ['plugin:webview|webview_position', {label: 'nope'}],
      devtoolsUnknown: ['plugin:webview|internal_toggle_devtools', {label: null}],
      windowClose: ['plugin:window|close', w],
      webviewPrint: ['plugin:webview|print', w],
      imageBadBase64: ['plugin:image|new', {rgba: 'AAA', width: 1, height: 1}],
      imageShortPixels: ['plugin:image|new', {rgba: 'AAAA', width: 1, height: 1}],
      imageZeroWidth: ['plugin:image|new', {rgba: '', width: 0, height: 1}],
      imageNoHeight: ['plugin:image|new', {rgba: 'AAAAAA==', width: 1}],
      imageNotAnImage: ['plugin:image|from_bytes', {bytes: btoa('not an image')}],
      imageNoFile: ['plugin:image|from_path', {path: '/nonexistent/icon.png'}],
      imageNegativeRid: ['plugin:image|rgba', {rid: -1}],
      imageTextRid: ['plugin:image|size', {rid: '1'}],
      imageUnknownRid: ['plugin:image|size', {rid: 4000000000}],
      imageHugeRid: ['plugin:image|size', {rid: 2 ** 40}],
      closeNoRid: ['plugin:resources|close', {}],
      closeUnknownRid: ['plugin:resources|close', {rid: 123456}],
    };
    const r = {iconRid: m1};
    for (const [name, [cmd, args]] of Object.entries(cases)) r[name] = await call(cmd, args);
    return r;
  )JS");
  // iconNotAnImage passes a menu rid where an image is needed; the lookup reports that rid, read
  // back from r.iconRid. 2 ** 40 = 1099511627776 exceeds 32 bits but is still a valid u64, so it
  // parses and is merely unknown, while -1 and the text '1' fail the u64 parse.
  const json expected = {
      {"newNoKind", err("invalid args `kind` for command `new`: command new missing required key kind")},
      {"newBadKind", err("invalid args `kind` for command `new`: unknown kind \"Tray\", expected Menu, Submenu, "
                         "MenuItem, Check, Icon or Predefined")},
      {"newOptionsList", err("invalid args `options` for command `new`: invalid type: sequence, expected a map")},
      {"newItemNoText", err("invalid args `text` for command `new`: command new missing required key text")},
      {"newEmptyId", err("invalid args `id` for command `new`: invalid type: string \"\", expected a non-empty string")},
      {"newBadModifier", err("invalid accelerator `Ctrl+Hyper+K`: unknown modifier `Hyper`")},
      {"newBadKey", err("invalid accelerator `Shift+Banana`: unknown key `Banana`")},
      {"newNoKey", err("invalid accelerator `Ctrl+`: no key")},
      {"newBadPredefined", err("invalid args `item` for command `new`: unknown predefined item `Explode`; expected one "
                               "of Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, "
                               "CloseWindow, Quit, About, Hide, HideOthers, Services")},
      {"newItemsNotList", err("invalid args `items` for command `new`: invalid type: integer `3`, expected a sequence "
                              "of resource ids")},
      {"newItemsUnknown", err("no resource with id 987654")},
      {"menuIntoMenu", err("a Menu cannot be an item of another menu")},
      {"submenuIntoItself", err("a submenu cannot be an item of itself")},
      {"insertPastEnd", err("position 5 is past the end of the menu (0 items)")},
      {"removeNotThere", err("the item is not in this menu")},
      {"checkedOfItem", err("the command `is_checked` does not apply to a MenuItem")},
      {"textOfSeparator", err("the command `text` does not apply to a Separator")},
      {"textOfMenu", err("the command `set_text` does not apply to a Menu")},
      {"itemsOfItem", err("the command `items` needs a Menu or a Submenu, not a MenuItem")},
      {"submenuAsWindowMenu", err("the command `set_as_window_menu` needs a Menu, not a Submenu")},
      {"windowMenuNoWindow", err("window not found: nope")},
      {"popupBadPoint", err("invalid args `at` for command `popup`: expected {x, y} with two numbers")},
      {"iconNotAnImage", err("no resource with id " + std::to_string(r["iconRid"].get<int>()))},
      {"enabledNotBoolean", err("invalid args `enabled` for command `set_enabled`: invalid type: integer `1`, expected "
                                "a boolean")},
      {"menuUnknownRid", err("no resource with id 99999")},
      {"titleNoLabel", err("invalid args `label` for command `title`: command title missing required key label")},
      {"titleNumberLabel", err("invalid args `label` for command `title`: invalid type: integer `5`, expected a string")},
      {"titleUnknownWindow", err("window not found: nope")},
      {"maximizeUnknownWindow", err("window not found: Main")},
      {"titleBytes", err("invalid args `label` for command `title`: command title expected a value for key label but "
                         "the IPC call used a bytes payload")},
      {"pointNoY", err("invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required "
                       "key y")},
      {"pointTextX", err("invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected a "
                         "number")},
      {"webviewNoLabel", err("invalid args `label` for command `webview_size`: command webview_size missing required key "
                             "label")},
      {"webviewUnknown", err("webview not found: nope")},
      {"devtoolsUnknown", err("invalid args `label` for command `internal_toggle_devtools`: invalid type: unit value, "
                              "expected a string")},
      {"windowClose", err("Command plugin:window|close not allowed by ACL")},
      {"webviewPrint", err("Command plugin:webview|print not allowed by ACL")},
      {"imageShortPixels", err("invalid args `rgba` for command `new`: expected 4 bytes for 1 x 1 pixels, got 3")},
      {"imageZeroWidth", err("invalid args `width` for command `new`: invalid value: integer `0`, expected a size from "
                             "1 to 4294967295")},
      {"imageNoHeight", err("invalid args `height` for command `new`: command new missing required key height")},
      {"imageNegativeRid", err("invalid args `rid` for command `rgba`: invalid value: integer `-1`, expected u64")},
      {"imageTextRid", err("invalid args `rid` for command `size`: invalid type: string \"1\", expected u64")},
      {"imageUnknownRid", err("no resource with id 4000000000")},
      {"imageHugeRid", err("no resource with id 1099511627776")},
      {"closeNoRid", err("invalid args `rid` for command `close`: command close missing required key rid")},
      {"closeUnknownRid", err("no resource with id 123456")},
  };
  // items() walks the expected object; a key absent from r reads as null, so its check fails with
  // the name shown.
  for (const auto& [name, value] : expected.items()) EXPECT_EQ(r[name], value) << name;
  // Texts that carry the lower layer's own words: only their beginning is fixed.
  const std::map<std::string, std::string> prefixes = {
      {"imageBadBase64", "invalid args `rgba` for command `new`: invalid Base64: "},
      {"imageNotAnImage", "cannot decode the image: "},
      {"imageNoFile", "cannot read the image /nonexistent/icon.png: "},
  };
  // value("err", "") yields an empty text when the answer has no err, so rfind of the prefix
  // cannot return 0 and the check fails.
  for (const auto& [name, prefix] : prefixes)
    EXPECT_EQ(r[name].value("err", "").rfind(prefix, 0), 0u) << name << " " << r[name];
}

}  // namespace
