// The bounds of menus, tried from a page in the real web view as a hostile page would:
// 10,000 nested submenus, submenus reused by reference, one item placed a thousand times,
// and pop-up points outside the toolkit's coordinates. The work is counted where the shell
// hands it to GTK: the menu entries it makes and the entries it replaces (the probe's
// MENU-WORK line), never the time taken.

#include <gtest/gtest.h>

#include <string>

#include "probe_runner.h"

namespace {

using nlohmann::json;

const std::map<std::string, std::string> kPage = {{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}};

const std::string kCall = R"JS(
  const call = (cmd, args) => window.__WEFT_IPC__.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
  const make = (kind, options) => call('plugin:menu|new', {kind, options});
)JS";

// These mirror the limits in shell/groups/menu_node.h.
constexpr int kLevels = 16;
constexpr int kEntries = 1000;

struct Work {
  long made = -1, replaced = -1;
};
Work menu_work(const ProbeRun& run) {
  Work w;
  if (auto line = run.line("MENU-WORK")) std::sscanf(line->c_str(), "%ld %ld", &w.made, &w.replaced);
  return w;
}

TEST(MenuBounds, DeepWideAndReusedMenusAreRefusedOrShownWithinTheLimits) {
  const std::string script = kCall + R"JS(
    const r = {};
    // 10,000 nested submenus, each new one around the one before: refused past the limit.
    let inner = (await make('Submenu', {text: 'd1', items: []})).ok, chain = [inner];
    for (let level = 2; level <= 10000; level++) {
      const next = await make('Submenu', {text: 'd' + level, items: [inner.rid]});
      if (next.err) { r.deepRefusedAt = level; r.deepRefusal = next.err; break; }
      inner = next.ok;
      chain.push(inner);
    }
    // A menu bar around the deepest that fits is shown; one level more is refused.
    r.deepTooMuch = await make('Menu', {items: [chain[chain.length - 1].rid]});
    const deepBar = (await make('Menu', {items: [chain[chain.length - 2].rid]})).ok;
    r.deepShown = await call('plugin:menu|set_as_window_menu', {rid: deepBar.rid});

    // Submenus reused by reference: level k holds level k - 1 twice.
    let reused = (await make('Submenu', {text: 'r0', items: [(await make('MenuItem', {text: 'leaf'})).ok.rid]})).ok;
    for (let k = 1; k <= 24; k++) {
      const next = await make('Submenu', {text: 'r' + k, items: [reused.rid, reused.rid]});
      if (next.err) { r.reusedRefusedAt = k; r.reusedRefusal = next.err; break; }
      reused = next.ok;
    }
    const reusedBar = (await make('Menu', {items: [reused.rid]})).ok;
    r.reusedShown = await call('plugin:menu|set_as_window_menu', {rid: reusedBar.rid});

    // One item 500 times in one submenu, another 64 times in a second: shown. A
    // change of an item's face replaces it where it appears, or shows the bar anew when
    // that costs less; a change of its state replaces nothing.
    const item = (await make('MenuItem', {text: 'many'})).ok;
    const wide = (await make('Submenu', {text: 'Wide', items: Array(500).fill(item.rid)})).ok;
    const few = (await make('MenuItem', {text: 'few'})).ok;
    const fewSub = (await make('Submenu', {text: 'Few', items: Array(64).fill(few.rid)})).ok;
    const wideBar = (await make('Menu', {items: [wide.rid, fewSub.rid]})).ok;
    r.wideShown = await call('plugin:menu|set_as_window_menu', {rid: wideBar.rid});
    r.changes = [
      await call('plugin:menu|set_text', {rid: item.rid, text: 'changed'}),         // the bar again
      await call('plugin:menu|set_text', {rid: wide.rid, text: 'Wider'}),           // 1 replaced
      await call('plugin:menu|set_text', {rid: few.rid, text: 'fewer'}),            // 64 replaced
      await call('plugin:menu|set_enabled', {rid: item.rid, enabled: false}),       // none
      await call('plugin:menu|set_accelerator', {rid: item.rid, accelerator: 'Ctrl+K'}),  // the bar again
      await call('plugin:menu|append', {rid: wide.rid, items: [item.rid]}),        // the bar again, 1 more
      await call('plugin:menu|remove_at', {rid: wide.rid, position: 0}).then(a => a.ok.rid === item.rid ? {ok: null} : a),  // again
      await call('plugin:menu|append', {rid: chain[0].rid, items: [item.rid]}),     // not shown: nothing
    ];
    const other = (await make('MenuItem', {text: 'other'})).ok;
    r.tooWide = await make('Submenu', {text: 'Too wide', items: Array(1000).fill(other.rid)});
    r.tooWideAppend = await call('plugin:menu|append', {rid: wide.rid, items: Array(434).fill(item.rid)});
    // The item is in 501 places: three submenus more of 499 each leave no room for a fourth.
    r.places = [];
    for (let i = 0; i < 4; i++) r.places.push(await make('Submenu', {text: 'Elsewhere', items: Array(499).fill(item.rid)}));
    r.text = await call('plugin:menu|text', {rid: item.rid});
    return r;
  )JS";
  ProbeRun run = run_probe(kPage, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  std::printf("%s\nMENU-WORK %s\n", run.line("RSS_KIB").value_or("").c_str(), run.line("MENU-WORK").value_or("").c_str());
  const json shown = {{"ok", nullptr}};
  const std::string too_deep = "the menu would nest more than " + std::to_string(kLevels) + " levels of menus";
  const std::string too_many =
      "the menu would show more than " + std::to_string(kEntries) + " entries (each appearance of an item counts)";
  EXPECT_EQ((*r)["deepRefusedAt"], kLevels + 1);
  EXPECT_EQ((*r)["deepRefusal"], too_deep);
  EXPECT_EQ((*r)["deepTooMuch"], json({{"err", too_deep}}));
  EXPECT_EQ((*r)["deepShown"], shown);
  // Level k shows 3 * 2^k - 1 entries: 767 at k = 8, 1,535 at k = 9.
  EXPECT_EQ((*r)["reusedRefusedAt"], 9);
  EXPECT_EQ((*r)["reusedRefusal"], too_many);
  EXPECT_EQ((*r)["reusedShown"], shown);
  EXPECT_EQ((*r)["wideShown"], shown);
  for (const json& change : (*r)["changes"]) EXPECT_EQ(change, shown);
  EXPECT_EQ((*r)["tooWide"], json({{"err", too_many}}));
  EXPECT_EQ((*r)["tooWideAppend"], json({{"err", too_many}}));
  ASSERT_EQ((*r)["places"].size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE((*r)["places"][i].contains("ok")) << (*r)["places"][i];
  EXPECT_EQ((*r)["places"][3], json({{"err", "an item may be in at most 2000 places in menus (each repeat counted)"}}));
  EXPECT_EQ((*r)["text"], json({{"ok", "changed"}}));
  // What GTK was handed: the deep bar's 15 submenus, the reused bar's 767 entries, the
  // wide bar's 566 five times (shown, after the two changes of the item that appears 500
  // times, and after each change of a submenu's items, once with one entry more); in
  // place, the submenu's own entry once and the item that appears 64 times 64 times.
  const Work work = menu_work(run);
  EXPECT_EQ(work.made, (kLevels - 1) + 767 + 5 * 566 + 1);
  EXPECT_EQ(work.replaced, 1 + 64);
}

TEST(MenuBounds, PopupPointsOutsideTheToolkitsIntegersAreRefused) {
  const std::string script = kCall + R"JS(
    const item = (await make('MenuItem', {text: 'x'})).ok;
    const menu = (await make('Submenu', {text: 'Context', items: [item.rid]})).ok;
    const points = [
      {x: 2 ** 31, y: 0}, {x: 0, y: -(2 ** 31) - 1}, {x: 1e308, y: 0}, {x: 0, y: -1e308}, {x: 2 ** 64, y: 0},
      {x: NaN, y: 0}, {x: 0, y: Infinity}, {x: '5', y: 0},
      {x: 2 ** 31 - 1, y: -(2 ** 31)}, {x: 2 ** 31 - 0.5, y: -(2 ** 31) - 0.5}, {x: 10.5, y: 20.25},
    ];
    const answers = [];
    for (const at of points) answers.push(await call('plugin:menu|popup', {rid: menu.rid, at}));
    answers.push(await call('plugin:app|name'));
    return answers;
  )JS";
  ProbeRun run = run_probe(kPage, {}, script);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  const std::string prefix = "invalid args `at` for command `popup`: ";
  const std::string range = ", outside the range -2147483648 to 2147483647";
  const json shown = {{"ok", nullptr}};
  const json expected = {
      {{"err", prefix + "x is integer `2147483648`" + range}},
      {{"err", prefix + "y is integer `-2147483649`" + range}},
      {{"err", prefix + "x is floating point `1e+308`" + range}},
      {{"err", prefix + "y is floating point `-1e+308`" + range}},
      {{"err", prefix + "x is floating point `1.8446744073709552e+19`" + range}},
      // The page's JSON writes NaN and Infinity as null: not a number.
      {{"err", prefix + "expected {x, y} with two numbers"}},
      {{"err", prefix + "expected {x, y} with two numbers"}},
      {{"err", prefix + "expected {x, y} with two numbers"}},
      shown,
      shown,
      shown,
      {{"ok", "Nerio"}},
  };
  ASSERT_EQ(r->size(), expected.size()) << *r;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*r)[i], expected[i]) << i;
  // Only the three accepted pop-ups were built, one entry each.
  EXPECT_EQ(menu_work(run).made, 3);
}

}  // namespace
