// Messages that cannot be read, posted from a page in the real web view: each is answered
// once, with its error, on the rejection callback it named; nothing is dropped silently.

#include <gtest/gtest.h>

#include "probe_runner.h"

namespace {

using nlohmann::json;

// Posts broken messages straight as weft:invoke events, skipping the bridge, and records every
// weft:callback under its id, so the test sees which id each message was answered on and how many
// times. The messages carry a lone surrogate, a fractional callback id, a raw payload of "A===", a
// number as the command, and a body cut off mid-object; 740 and 760 are readable controls. Three
// calls then go through the bridge: a lone surrogate in a module path, an array nested 600 levels
// deep, and a plain call.
const char* kUnreadable = R"JS(
  const ipc = window.__WEFT_IPC__;
  const heard = {};
  document.addEventListener('weft:callback', e => {
    const m = JSON.parse(e.detail);
    (heard[m.id] = heard[m.id] || []).push(m.data);
  });
  // A message as a hostile or broken page could write it, past the bridge.
  const post = detail => document.dispatchEvent(new CustomEvent('weft:invoke', {detail}));
  const call = (cmd, args) => ipc.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
  let deep = [];
  for (let i = 0; i < 600; i++) deep = [deep];

  post('{"cmd":"plugin:app|version","callback":700,"error":701,"payload":{"s":"\ud800"}}');
  post(JSON.stringify({cmd: 'plugin:app|version', callback: 710.5, error: 711}));
  post(JSON.stringify({cmd: 'plugin:app|version', callback: 720, error: 721, raw: true, payload: 'A==='}));
  post(JSON.stringify({cmd: 5, callback: 730, error: 731}));
  post(JSON.stringify({cmd: 'plugin:app|version', callback: 740, error: 741, payload: {}}));
  // The bridge's own form, the callback ids first: the relay reads only that head, so a
  // body that cannot be parsed still reaches the shell and is answered with its error.
  post('{"callback":750,"error":751,"cmd":"plugin:app|version","payload":{"a":');
  post(JSON.stringify({callback: 760, error: 761, cmd: 'plugin:app|version'}));
  const viaBridge = {
    surrogate: await call('pkcs11_discover', {modulePaths: ['\ud800']}),
    deep: await call('plugin:app|version', {deep}),
    fine: await call('plugin:app|version'),
  };
  // Until every posted message is answered (the bound only guards against a hang), then a
  // while for any second answer.
  const answered = () => ['701', '711', '721', '731', '740'].every(id => id in heard);
  for (let i = 0; i < 400 && !answered(); i++) await new Promise(r => setTimeout(r, 50));
  await new Promise(r => setTimeout(r, 500));
  return {heard, viaBridge};
)JS";

TEST(CallMessages, EveryUnreadableCallIsAnsweredOnceWithItsError) {
  // The dummy SDL audio driver lets the program start without a sound device.
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}}, {}, kUnreadable);
  auto r = run.result();
  // ASSERT ends the test here, since every check below reads this result.
  ASSERT_TRUE(r) << run.out << run.err;
  const json& heard = (*r)["heard"];
  // Each case names the error id a broken message gave, its success id, and the required start of
  // the reason.
  struct Case {
    const char* error_id;
    const char* ok_id;
    const char* text;  // the start of the rejection reason
  } cases[] = {
      {"701", "700", "invalid call message: the text is not well-formed UTF-16"},
      {"711", "710.5", "invalid call message: the callback id is not an integer"},
      {"721", "720", "invalid call message: invalid raw payload: "},
      {"731", "730", "invalid call message: no command name"},
      {"751", "750", "invalid call message: parse error"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(heard.contains(c.error_id)) << c.text << " " << heard.dump();
    // A second answer on the error id fails here.
    ASSERT_EQ(heard[c.error_id].size(), 1u) << "answered once: " << heard[c.error_id].dump();
    // rfind from position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(heard[c.error_id][0].get<std::string>().rfind(c.text, 0), 0u) << heard[c.error_id][0];
    // The success id of a broken message must stay silent.
    EXPECT_FALSE(heard.contains(c.ok_id)) << c.text;
  }
  // Message 740 was posted like the broken ones but is readable, so it is answered on its success
  // id with the version.
  ASSERT_TRUE(heard.contains("740")) << "a readable message posted the same way goes through";
  EXPECT_EQ(heard["740"], json::array({"1.3.3"}));
  // Message 760 puts the callback ids first like 750, but its body is complete.
  EXPECT_EQ(heard["760"], json::array({"1.3.3"})) << "a readable message in the bridge's form goes through";

  const json& bridge = (*r)["viaBridge"];
  // value("err", "") gives empty text when the call did not fail, so the prefix check below fails
  // instead of throwing.
  const std::string surrogate = bridge["surrogate"].value("err", "");
  EXPECT_EQ(surrogate.rfind("invalid call message: ", 0), 0u) << bridge.dump();
  EXPECT_NE(surrogate.find("surrogate"), std::string::npos) << surrogate;
  // The page's array is nested 600 levels deep, past the 512-level limit named in the reason.
  EXPECT_EQ(bridge["deep"], json({{"err", "invalid call message: nested deeper than 512 levels"}}));
  // The plain call made after both failures still succeeds.
  EXPECT_EQ(bridge["fine"], json({{"ok", "1.3.3"}}));
}

// Large calls and replies, and texts with every kind of character that JSON escapes or
// carries as it is, go through the bridge and come back unchanged ("plugin:path|basename"
// of a path without a slash answers the path itself).
TEST(CallMessages, TextsOfAnySizeAndCharacterComeBackUnchanged) {
  // Each text is sent as the path and compared with the answer. On a difference the page reports
  // both lengths instead of the text, which keeps a mebibyte out of the failure output.
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}}, {}, R"JS(
    const texts = {
      ascii: 'plain',
      escapes: 'quote " backslash \\ tab \t newline \n return \r controls \u0001\u001f',
      unicode: 'ăîșțâ € \u2028 \u2029 \ud83d\ude00 \ufeff',
      mebibyte: 'x'.repeat(1 << 20),
      mixed: ('aé"\\\n€😀').repeat(100000),
    };
    const out = {};
    for (const [name, text] of Object.entries(texts)) {
      const back = await window.__WEFT_IPC__.invoke('plugin:path|basename', { path: text });
      out[name] = back === text ? 'same' : 'changed: ' + String(back).length + ' of ' + text.length;
    }
    return out;
  )JS");
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  // The mebibyte text is 1 << 20 = 1,048,576 characters. The mixed one repeats eight UTF-16 units
  // 100,000 times, giving 800,000 units.
  EXPECT_EQ(*r, json({{"ascii", "same"}, {"escapes", "same"}, {"unicode", "same"}, {"mebibyte", "same"}, {"mixed", "same"}}));
}

}  // namespace
