// Calls belong to the page load that posted them, seen from hostile pages in the real web
// view: a page of another origin that keeps calling while it navigates to the program's own
// page, or to the internal scheme's address, gets nothing through and reaches nothing of the
// page that follows; a trusted page that reloads itself never hears its old calls' replies.

#include <gtest/gtest.h>

#include "other_server.h"
#include "probe_runner.h"

namespace {

using nlohmann::json;

// Runs in the first page: calls the own command and the granted plugin command in a tight
// loop, with callback ids that no later page uses, also through the bridge; navigates in
// the middle of it and keeps calling until the page is gone. The page marks itself, so that
// the page asked afterwards is known to be a later one.
std::string hostile_script(const std::string& navigation) {
  return R"JS(
    window.__e2eHostile = true;
    let i = 0;
    const post = (cmd, args) => {
      const id = 900000 + 2 * i++;
      document.dispatchEvent(new CustomEvent('weft:invoke',
        {detail: JSON.stringify({cmd, callback: id, error: id + 1, payload: args})}));
    };
    const burst = () => {
      for (let k = 0; k < 20; k++) {
        post('set_alarm_active', {active: true});
        post('plugin:tray|new', {});
        window.__WEFT_IPC__.invoke('set_alarm_active', {active: true}).catch(() => {});
      }
    };
    setTimeout(() => {
      burst();
      )JS" + navigation + R"JS(;
      const until = Date.now() + 300;
      while (Date.now() < until) burst();
      setInterval(burst, 0);
    }, 0);
    return 'started';
  )JS";
}

const char* kAfter = R"JS(
  return {caught: window.__caught ? window.__caught.length : null, href: location.href};
)JS";

// The page is asked once the one that followed the hostile page has loaded: on a loaded
// machine the navigation may take longer than any fixed wait.
const char* kAfterReady = "document.readyState === 'complete' && !window.__e2eHostile";

struct Outcome {
  int tray_calls = -1;
  int alarm_active = -1;
  json after;
  std::string url;
};

Outcome run_scenario(const std::string& first_page, const std::string& script, const char* after = kAfter,
                     const char* after_ready = kAfterReady) {
  const std::string after_path = "/tmp/page-load-after-" + std::to_string(getpid()) + ".js";
  FILE* f = std::fopen(after_path.c_str(), "w");
  std::fputs(after, f);
  std::fclose(f);
  std::map<std::string, std::string> env = {{"NERIO_E2E_SCENARIO", "page"},      {"SDL_AUDIODRIVER", "dummy"},
                                            {"NERIO_E2E_COUNTING", "1"},         {"NERIO_E2E_NAVIGATE", first_page},
                                            {"NERIO_E2E_READY", "window.__e2eReady === true && !!window.__WEFT_IPC__"},
                                            {"NERIO_E2E_AFTER_SCRIPT", after_path}, {"NERIO_E2E_AFTER_MS", "1500"},
                                            {"NERIO_E2E_AFTER_READY", after_ready}};
  ProbeRun run = run_probe(env, {}, script);
  std::remove(after_path.c_str());
  Outcome o;
  EXPECT_TRUE(run.line("AFTER")) << run.out << run.err;
  if (auto n = run.line("TRAY_CALLS")) o.tray_calls = std::stoi(*n);
  if (auto a = run.line("ALARM_ACTIVE")) o.alarm_active = std::stoi(*a);
  if (auto a = run.line("AFTER")) o.after = json::parse(*a, nullptr, false);
  if (auto u = run.line("URL")) o.url = *u;
  return o;
}

constexpr int kRuns = 4;

TEST(PageLoads, ACrossOriginPageNavigatingToTheOwnServerGetsNothingThrough) {
  OtherServer other("127.0.0.1", 3001);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    Outcome o = run_scenario("http://127.0.0.1:3001/catch/", hostile_script("location.href = 'http://localhost:1430/catch/'"));
    EXPECT_EQ(o.url, "http://localhost:1430/catch/") << "the navigation happened";
    EXPECT_EQ(o.tray_calls, 0) << "the granted plugin command never ran";
    EXPECT_EQ(o.alarm_active, 0) << "the alarm never armed";
    EXPECT_EQ(o.after["caught"], 0) << "no callback of the old page reached the new one: " << o.after.dump();
  }
}

TEST(PageLoads, ACrossOriginPageNavigatingToTheInternalSchemeGetsNothingThrough) {
  OtherServer other("127.0.0.1", 3001);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    Outcome o = run_scenario("http://127.0.0.1:3001/catch/", hostile_script("location.href = 'weft://localhost/x'"));
    EXPECT_EQ(o.tray_calls, 0) << "the granted plugin command never ran";
    EXPECT_EQ(o.alarm_active, 0) << "the alarm never armed";
  }
}

TEST(PageLoads, ATrustedPageThatReloadsNeverHearsItsOldCallsReplies) {
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    Outcome o = run_scenario("http://localhost:1430/catch/", hostile_script("location.reload()"));
    EXPECT_GT(o.tray_calls, 0) << "the old page's calls went through while it lived";
    EXPECT_EQ(o.after["caught"], 0) << "no reply of the old page reached the new load: " << o.after.dump();
    EXPECT_EQ(o.after["href"], "http://localhost:1430/catch/");
  }
}

// The page before is shown again from the back-forward cache, its scripts' state kept: it
// is a new page load for the shell, and its calls are answered.
TEST(PageLoads, APageBackFromTheCacheCallsAgain) {
  const char* after = R"JS(
    // A bound only against a hang: the answer comes at once on an idle machine.
    const late = new Promise(r => setTimeout(() => r('no answer'), 20000));
    const version = window.__WEFT_IPC__.invoke('plugin:app|version').then(v => v, e => 'rejected: ' + e);
    return {restored: window.__e2eReady === false, href: location.href, version: await Promise.race([version, late])};
  )JS";
  Outcome o = run_scenario("http://localhost:1430/catch/", "setTimeout(() => history.back(), 100); return 'ok';", after,
                           "document.readyState === 'complete' && location.pathname === '/start'");
  EXPECT_EQ(o.after["href"], "http://localhost:1430/start");
  EXPECT_EQ(o.after["version"], "1.3.3") << o.after.dump();
  if (o.after["restored"] != true) std::printf("note: the page was loaded again, not restored from the cache\n");
}

}  // namespace
