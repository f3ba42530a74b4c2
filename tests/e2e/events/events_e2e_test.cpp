// Events from a page in the real web view: the four commands, the main window's focus and
// blur, and listeners that end with their page.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "probe_runner.h"
#include "window_manager.h"

namespace {

using nlohmann::json;

const std::map<std::string, std::string> kPage = {{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}};

// Builds each run's environment from kPage plus the test's extras. std::map::insert skips keys
// that are already present, so an extra entry can add a variable but cannot override one that
// kPage already sets.
ProbeRun run_page(const std::string& script, std::map<std::string, std::string> extra = {}) {
  auto env = kPage;
  env.insert(extra.begin(), extra.end());
  return run_probe(env, {}, script);
}

// One page sets up four tick listeners with different targets. It emits in seven ways, stops the
// first listener, emits again, and then sends malformed calls. The script's call helper turns each
// reply into {ok: value} or {err: message}, so replies and rejections can be compared as JSON.
TEST(Events, EachCommandWithItsReplyOrRejection) {
  const char* script = R"JS(
    const ipc = window.__WEFT_IPC__, ev = window.__WEFT__.event;
    const call = (cmd, args) => ipc.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
    const heard = {any: [], main: [], other: [], webview: []};
    const stopAny = await ev.listen('tick', e => heard.any.push(e));
    await ev.listen('tick', e => heard.main.push(e.payload), {target: {kind: 'Window', label: 'main'}});
    await ev.listen('tick', e => heard.other.push(e.payload), {target: 'other'});
    await window.__WEFT__.webview.getCurrentWebview().listen('tick', e => heard.webview.push(e.payload));
    const sent = {
      emit: await call('plugin:event|emit', {event: 'tick', payload: {n: 1, text: 'ă'}}),
      emitNoPayload: await call('plugin:event|emit', {event: 'tick'}),
      emitToMain: await call('plugin:event|emit_to', {target: 'main', event: 'tick', payload: 2}),
      emitToWindow: await call('plugin:event|emit_to', {target: {kind: 'Window', label: 'main'}, event: 'tick', payload: 3}),
      emitToOther: await call('plugin:event|emit_to', {target: {kind: 'Window', label: 'other'}, event: 'tick', payload: 4}),
      emitToWebview: await call('plugin:event|emit_to', {target: {kind: 'Webview', label: 'main'}, event: 'tick', payload: 5}),
      emitOtherEvent: await call('plugin:event|emit', {event: 'tock', payload: 6}),
    };
    for (let i = 0; i < 100 && heard.any.length < 6; i++) await new Promise(r => setTimeout(r, 20));
    await stopAny();
    await ev.emit('tick', 7);
    await new Promise(r => setTimeout(r, 200));
    const refused = {
      listenBadName: await call('plugin:event|listen', {event: 'tick tock', target: {kind: 'Any'}, handler: 1}),
      listenNoEvent: await call('plugin:event|listen', {target: {kind: 'Any'}, handler: 1}),
      listenNoTarget: await call('plugin:event|listen', {event: 'tick', handler: 1}),
      listenBadKind: await call('plugin:event|listen', {event: 'tick', target: {kind: 'Tray', label: 'x'}, handler: 1}),
      listenNoLabel: await call('plugin:event|listen', {event: 'tick', target: {kind: 'Window'}, handler: 1}),
      listenNoHandler: await call('plugin:event|listen', {event: 'tick', target: {kind: 'Any'}}),
      unlistenBadName: await call('plugin:event|unlisten', {event: 'a.b', eventId: 1}),
      unlistenBadId: await call('plugin:event|unlisten', {event: 'tick', eventId: 'one'}),
      unlistenUnknown: await call('plugin:event|unlisten', {event: 'tick', eventId: 999999}),
      emitBadName: await call('plugin:event|emit', {event: '', payload: 1}),
      emitToBadName: await call('plugin:event|emit_to', {target: 'main', event: 'ä', payload: 1}),
      emitToNoTarget: await call('plugin:event|emit_to', {event: 'tick', payload: 1}),
      helperBadName: await ev.listen('no spaces', () => {}).then(() => 'listening', e => e),
    };
    return {sent, heard, refused, listenReply: await call('plugin:event|listen', {event: 'x', target: 'main', handler: 1})};
  )JS";
  ProbeRun run = run_page(script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  // A successful emit or emit_to replies with null. This also holds for the Window "other" target,
  // even though no window has that label here.
  for (const auto& [name, value] : (*r)["sent"].items()) EXPECT_EQ(value, json({{"ok", nullptr}})) << name;
  const json& heard = (*r)["heard"];
  // The "anywhere" listener hears every emission of its event, also those sent elsewhere.
  ASSERT_EQ(heard["any"].size(), 6u) << heard;
  // Only the Any listener stores the whole event object, so only its entries carry event and id.
  // The other listeners store the payload alone.
  EXPECT_EQ(heard["any"][0]["event"], "tick");
  EXPECT_TRUE(heard["any"][0]["id"].is_number_unsigned());
  EXPECT_EQ(heard["any"][0]["payload"], json({{"n", 1}, {"text", "ă"}}));
  // An emit without a payload arrives with payload null, not with the key missing.
  EXPECT_EQ(heard["any"][1]["payload"], nullptr);
  // The other listeners go on after the first one stopped: they hear 7 too.
  const json first = {{"n", 1}, {"text", "ă"}};
  // Worked trace: the main-window listener hears both broadcasts, emit_to with the bare string
  // "main" (2) and Window main (3), and later 7. It does not hear Window other (4) or Webview main
  // (5). The webview listener instead hears 2 and 5 but not 3, so a bare label reaches both kinds.
  EXPECT_EQ(heard["main"], json::array({first, nullptr, 2, 3, 7}));
  // The listener targeted at "other" lives on this page yet still hears Window other (4). Delivery
  // follows the target each listener was registered with, not the window that hosts the page.
  EXPECT_EQ(heard["other"], json::array({first, nullptr, 4, 7}));
  EXPECT_EQ(heard["webview"], json::array({first, nullptr, 2, 5, 7}));
  const std::string bad_chars = ": only letters, digits, '-', '/', ':' and '_' are allowed";
  // An unlisten with an unknown id is accepted with null rather than refused. The helper case
  // holds a bare string, because ev.listen rejects with the message itself and the script stores
  // that message unwrapped.
  const json refused = {
      {"listenBadName", {{"err", "invalid event name \"tick tock\"" + bad_chars}}},
      {"listenNoEvent", {{"err", "invalid args `event` for command `listen`: command listen missing required key event"}}},
      {"listenNoTarget", {{"err", "invalid args `target` for command `listen`: command listen missing required key target"}}},
      {"listenBadKind",
       {{"err", "invalid args `target` for command `listen`: unknown target kind \"Tray\", expected Any, AnyLabel, "
                "Window, Webview or WebviewWindow"}}},
      {"listenNoLabel", {{"err", "invalid args `target` for command `listen`: a target of kind Window needs a label"}}},
      {"listenNoHandler",
       {{"err", "invalid args `handler` for command `listen`: command listen missing required key handler"}}},
      {"unlistenBadName", {{"err", "invalid event name \"a.b\"" + bad_chars}}},
      {"unlistenBadId",
       {{"err", "invalid args `eventId` for command `unlisten`: invalid type: string \"one\", expected u64"}}},
      {"unlistenUnknown", {{"ok", nullptr}}},
      {"emitBadName", {{"err", "invalid event name \"\"" + bad_chars}}},
      {"emitToBadName", {{"err", "invalid event name \"ä\"" + bad_chars}}},
      {"emitToNoTarget",
       {{"err", "invalid args `target` for command `emit_to`: command emit_to missing required key target"}}},
      {"helperBadName", "invalid event name \"no spaces\"" + bad_chars},
  };
  // Iterates the expected table, so a refusal the script produced is only checked if it has an
  // entry here.
  for (const auto& [name, value] : refused.items()) EXPECT_EQ((*r)["refused"][name], value) << name;
  // A listen with the bare string target "main" is accepted, and its reply is the listener's id as
  // an unsigned number.
  EXPECT_TRUE((*r)["listenReply"]["ok"].is_number_unsigned()) << (*r)["listenReply"];
}

// The parameter is true for the run under a window manager and false for the run on a bare X
// server.
class FocusAndBlur : public testing::TestWithParam<bool> {};

TEST_P(FocusAndBlur, ReachAWindowListenerWhenAnotherWindowTakesTheKeyboard) {
  // With the main window focused, the probe opens and closes the menu bar from the keyboard
  // (the popover flickers the window's active state), then xdotool gives the keyboard focus
  // to another client's window and back. Once on a bare X server, once under a window
  // manager, which tracks the active window itself.
  std::optional<WindowManager> wm;
  // wm is declared outside the if, so a window manager started here lives until the test ends and
  // stays up for the whole probe run.
  if (GetParam()) {
    wm.emplace();
    ASSERT_TRUE(WindowManager::running());
  }
  // window.__listening is set only after all three listeners are registered, so it is true only
  // once they can hear.
  const char* script = R"JS(
    const seen = [], changes = [];
    const w = window.__WEFT__.window.getCurrentWindow();
    await w.listen('weft://focus', e => seen.push([e.event, e.payload]));
    await w.listen('weft://blur', e => seen.push([e.event, e.payload]));
    await w.onFocusChanged(e => changes.push(e.payload));
    window.__listening = true;
    for (let i = 0; i < 200 && seen.length < 2; i++) await new Promise(r => setTimeout(r, 50));
    await new Promise(r => setTimeout(r, 500));  // nothing more may follow
    return {seen, changes};
  )JS";
  ProbeRun run = run_page(script, {{"NERIO_E2E_FOCUS", "1"}});
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  // The probe prints XDOTOOL-FAILED into its output when the focus switch fails. Checking for it
  // keeps a failed switch from passing quietly.
  EXPECT_EQ(run.out.find("XDOTOOL-FAILED"), std::string::npos) << run.out;
  // Exactly one blur and then one focus are expected, each with a null payload. The menu bar's
  // flicker must add nothing, and the script's final 500 ms wait lets any late extra event show
  // up.
  EXPECT_EQ((*r)["seen"], json::array({json::array({"weft://blur", nullptr}), json::array({"weft://focus", nullptr})}));
  // onFocusChanged reports the same pair as booleans: false on blur, then true on focus.
  EXPECT_EQ((*r)["changes"], json({false, true}));
}

// The name generator gives the two instances readable suffixes instead of index numbers.
INSTANTIATE_TEST_SUITE_P(Events, FocusAndBlur, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnderAWindowManager" : "OnABareXServer"; });

TEST(Events, NoHandlerOfAPageSurvivesItsReload) {
  // The first page listens three times (callback ids that the next page will use again);
  // the page after the reload must hear each event once, through its own handler only.
  const char* before = R"JS(
    for (let i = 0; i < 3; i++)
      await window.__WEFT__.event.listen('tick', () => { localStorage.setItem('oldHandlerRan', '1'); });
  )JS";
  // Runs in the page that loads after the reload. The first page's script, read from the file
  // written below, has already run in the page before it.
  const char* script = R"JS(
    const ev = window.__WEFT__.event;
    let heard = 0, stray = 0;
    await ev.listen('tick', () => { heard++; });
    const probe = window.__WEFT_IPC__.transformCallback(() => { stray++; });
    for (let n = 0; n < 3; n++) await ev.emit('tick', n);
    // Until the three are heard (the bound only guards against a hang), then a while for
    // any stray handler to run.
    for (let i = 0; i < 400 && heard < 3; i++) await new Promise(r => setTimeout(r, 50));
    await new Promise(r => setTimeout(r, 400));
    return {heard, stray, probe, oldHandlerRan: localStorage.getItem('oldHandlerRan')};
  )JS";
  // mkstemp replaces the XXXXXX in path in place, so path then names the file it created.
  char path[] = "/tmp/e2e-before.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Requires the whole script in one write. A short write fails the test before the probe ever
  // reads a partial file.
  ASSERT_EQ(write(fd, before, strlen(before)), static_cast<ssize_t>(strlen(before)));
  close(fd);
  ProbeRun run = run_page(script, {{"NERIO_E2E_RELOAD", "1"}, {"NERIO_E2E_BEFORE_RELOAD", path}});
  // The file only has to exist while the probe runs, so it is removed right after.
  unlink(path);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["heard"], 3);
  // probe is a callback registered after the new listener, so it can share an id with one of the
  // old page's handlers. If an old registration survived, an emit would invoke this callback and
  // count a stray.
  EXPECT_EQ((*r)["stray"], 0) << "an old page's listener ran a callback of the new page";
  // localStorage outlives the reload, so a null flag shows that no handler of the first page ever
  // ran.
  EXPECT_EQ((*r)["oldHandlerRan"], nullptr);
  // LISTENERS reports the shell's count of live listeners. The value 1 is the new page's single
  // listener, with none of the first page's three left over.
  EXPECT_EQ(run.line("LISTENERS"), "1") << "the old page's listeners are gone, none piles up";
}

}  // namespace
