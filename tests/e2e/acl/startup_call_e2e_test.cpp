// Calls that a page's start-up scripts make at document start, in the real web view: the
// bridge in the page's world may start before or after the relay in the bridge world, and
// every call is answered exactly once either way, on every load.

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "probe_runner.h"

namespace {

using nlohmann::json;

constexpr int kLoads = 30;

// A start-up script after the shell's and the plugins' own: at document start it makes
// three calls, counts every callback that reaches the page, records the load in session
// storage once its calls are answered (or after 5 s) and reloads until kLoads are done;
// the last load stays for the test's own script.
std::string startup_script() {
  return R"JS((function () {
    const loads = JSON.parse(sessionStorage.getItem('early') || '[]');
    if (loads.length >= )JS" + std::to_string(kLoads) + R"JS() return;
    const early = document.readyState;
    const heard = {};
    document.addEventListener('weft:callback', e => {
      const m = JSON.parse(e.detail);
      heard[m.id] = (heard[m.id] || 0) + 1;
    });
    const ipc = window.__WEFT_IPC__;
    const order = [];
    const calls = [0, 1, 2].map(n => ipc.invoke('plugin:app|version').then(v => { order.push(n); return v; }));
    const late = new Promise(r => setTimeout(() => r('no answer'), 5000));
    Promise.race([Promise.all(calls), late]).then(answers => setTimeout(() => {
      const twice = Object.keys(heard).filter(id => heard[id] !== 1);
      loads.push({answers, order, twice, early});
      sessionStorage.setItem('early', JSON.stringify(loads));
      if (loads.length < )JS" + std::to_string(kLoads) + R"JS() location.reload();
    }, 100));
  })();)JS";
}

// After the loads: a page that fakes both sides' ready events, before and between its
// calls, still has each call answered once, and only by the relay.
const char* kFakeReady = R"JS(
  const heard = {};
  document.addEventListener('weft:callback', e => {
    const m = JSON.parse(e.detail);
    heard[m.id] = (heard[m.id] || 0) + 1;
  });
  const fake = () => {
    document.dispatchEvent(new CustomEvent('weft:relay-ready'));
    document.dispatchEvent(new CustomEvent('weft:bridge-ready'));
  };
  fake();
  const first = window.__WEFT_IPC__.invoke('plugin:app|version');
  fake();
  const second = window.__WEFT_IPC__.invoke('plugin:nope|x').catch(e => 'rejected: ' + e);
  fake();
  const answers = await Promise.all([first, second]);
  await new Promise(r => setTimeout(r, 300));
  return {loads: JSON.parse(sessionStorage.getItem('early')), answers, heard};
)JS";

// The race between the two worlds is decided as the web view's first page starts, so each
// run is a new process: kRuns processes of kLoads loads each.
constexpr int kRuns = 5;

TEST(StartupCalls, EveryCallAtDocumentStartIsAnsweredOnceOnEveryLoad) {
  const std::string path = "/tmp/startup-call-" + std::to_string(getpid()) + ".js";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(startup_script().c_str(), f);
  std::fclose(f);
  for (int process = 0; process < kRuns; ++process) {
    SCOPED_TRACE("run " + std::to_string(process));
    ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "page"},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"NERIO_E2E_STARTUP_SCRIPT", path},
                              {"NERIO_E2E_READY", "JSON.parse(sessionStorage.getItem('early') || '[]').length >= " +
                                                      std::to_string(kLoads)}},
                             {}, kFakeReady);
    auto r = run.result();
    if (!r) {
      ADD_FAILURE() << "(a load whose calls go unanswered waits 5 s, so lost answers show as a page never ready)\n"
                    << run.out << run.err;
      continue;
    }
    const json& loads = (*r)["loads"];
    ASSERT_EQ(loads.size(), static_cast<std::size_t>(kLoads)) << loads.dump();
    for (std::size_t i = 0; i < loads.size(); ++i) {
      SCOPED_TRACE("load " + std::to_string(i));
      EXPECT_EQ(loads[i]["early"], "loading") << "the calls were made at document start";
      EXPECT_EQ(loads[i]["answers"], json::array({"1.3.3", "1.3.3", "1.3.3"})) << loads[i].dump();
      EXPECT_EQ(loads[i]["order"], json::array({0, 1, 2})) << "held calls go out in order";
      EXPECT_EQ(loads[i]["twice"], json::array()) << "no callback reached the page twice";
    }

    EXPECT_EQ((*r)["answers"], json::array({"1.3.3", "rejected: Command plugin:nope|x not allowed by ACL"})) << r->dump();
    // Every callback heard (these two and any start-up call still being answered) came once.
    for (const auto& [id, count] : (*r)["heard"].items()) EXPECT_EQ(count, 1) << "callback " << id;
  }
  std::remove(path.c_str());
}

}  // namespace
