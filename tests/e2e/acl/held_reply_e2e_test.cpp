// Calls whose answers come late, in the real web view: an update check held by a stalling
// update host past the time after which the web engine lets go of its own script context,
// round after round; and a page that reloads while every kind of late-answering command
// is still pending (the update check, revealing a file, asking the notification service,
// plus the alarm and token commands that answer at once). The program must live through
// all of it, answer the page that waits, and let no late answer reach the page that follows.
//
// Runs in private network and mount namespaces where the compiled-in update host is this
// machine (in-update-namespace), with a private session bus whose file manager and
// notification service answer slowly.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host_process.h"
#include "probe_runner.h"
#include "tests/fixtures/dbus/private_bus.h"

namespace {

using nlohmann::json;
using shell::testing::PrivateBus;
using shell::testing::ScratchDir;

// The web engine lets go of the script context of posted messages after about ten seconds
// of disuse; a held call must outlast that, so the host holds every request this long.
constexpr int kHoldSeconds = 12;
// The slow D-Bus methods answer after this long: long enough for the page to have gone
// first, and short enough that a second call queued behind the first one is still
// answered within the plugins' 5 s bounds.
constexpr const char* kSlowDBusSeconds = "1.5";

const std::string kCheckError =
    "could not check for updates at https://" UPDATE_HOST "/desktop/latest.json: the server answered 404";

// The update host of the run, started once: it holds each request, then answers 404.
class HeldHost {
 public:
  static HeldHost& get() {
    static HeldHost host;
    return host;
  }

 private:
  HeldHost()
      : process_("held host", {HELD_HOST_SCRIPT, update_host_credentials().first, update_host_credentials().second,
                               std::to_string(kHoldSeconds)}) {}
  HostProcess process_;
};

// A file manager and a notification service on a private session bus: showing items and
// the service's information take kSlowDBusSeconds.
class SlowDesktop {
 public:
  SlowDesktop() : dir_("nerio-held-reply"), bus_(dir_.path(), "session") {
    bus_.start_mock({"--session", "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                     "org.freedesktop.FileManager1"},
                    "file-manager");
    bus_.start_mock({"--session", "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                     "org.freedesktop.Notifications"},
                    "notifications");
    bus_.wait_for_name("org.freedesktop.FileManager1");
    bus_.wait_for_name("org.freedesktop.Notifications");
    const std::string sleep = std::string("import time; time.sleep(") + kSlowDBusSeconds + ")";
    add_method("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "ShowItems", "ass", "", sleep);
    add_method("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "GetServerInformation", "", "ssss",
               sleep + "; ret = ('mock', 'test', '1', '1.2')");
    add_method("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "GetCapabilities", "", "as",
               "ret = ['body']");
    add_method("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "Notify", "susssasa{sv}i", "u",
               "ret = 7");
  }
  const std::string& address() const { return bus_.address(); }

 private:
  void add_method(const char* name, const char* path, const char* method, const char* in, const char* out,
                  const std::string& code) {
    shell::testing::call_or_die(bus_.connection(), name, path, "org.freedesktop.DBus.Mock", "AddMethod",
                                g_variant_new("(sssss)", name, method, in, out, code.c_str()));
  }
  ScratchDir dir_;
  PrivateBus bus_;
};

std::string write_temp(const std::string& tag, const std::string& text) {
  const std::string path = "/tmp/held-reply-" + tag + "-" + std::to_string(getpid()) + ".js";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  return path;
}

TEST(HeldReplies, AnUpdateCheckHeldPastTheEnginesIdleTimeIsAnsweredRoundAfterRound) {
  HeldHost::get();
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}}, {}, R"JS(
    const answers = [];
    for (let round = 0; round < 3; round++) {
      try {
        answers.push({ update: await window.__WEFT__.updater.check() });
      } catch (e) {
        answers.push({ error: e });
      }
    }
    return answers;
  )JS");
  EXPECT_EQ(run.signal, 0) << "the program died: " << run.err;
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ(*r, json::array({{{"error", kCheckError}}, {{"error", kCheckError}}, {{"error", kCheckError}}}));
}

// The first page (the catch page, which counts callbacks of ids that only a page before it
// used) starts every late-answering command with such ids, and reloads at once. The page
// that follows asks the same services again: each answers in order, so once its own
// answers are in, every old call has been answered too, and dropped.
TEST(HeldReplies, APageThatReloadsWhileEveryLateCommandIsPendingHearsNoneOfThem) {
  HeldHost::get();
  SlowDesktop desktop;
  const std::string first = R"JS(
    window.__e2eHostile = true;
    let id = 900000;
    const post = (cmd, payload) => {
      document.dispatchEvent(new CustomEvent('weft:invoke',
        { detail: JSON.stringify({ cmd, callback: id++, error: id++, payload }) }));
    };
    post('plugin:updater|check', {});
    post('plugin:opener|reveal_item_in_dir', { paths: ['/tmp'] });
    post('plugin:notification|permission_state', {});
    post('plugin:notification|notify', { options: { title: 'Comandă nouă', body: 'x' } });
    post('set_order_alarm', { playing: false });
    post('set_alarm_active', { active: false });
    post('pkcs11_discover', { modulePaths: ['/nonexistent/module.so'] });
    post('pkcs11_sign', { modulePath: '/nonexistent/module.so', slotId: 1, pin: '1234', dataB64: 'AAAA' });
    setTimeout(() => location.reload(), 50);
    return 'started';
  )JS";
  const std::string after = R"JS(
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
    const answers = await Promise.all([
      settle(window.__WEFT__.updater.check()),
      settle(window.__WEFT_IPC__.invoke('plugin:opener|reveal_item_in_dir', { paths: ['/tmp'] })),
      settle(window.__WEFT_IPC__.invoke('plugin:notification|permission_state')),
    ]);
    return { caught: window.__caught.length, answers };
  )JS";
  const std::string after_path = write_temp("after", after);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "page"},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"DBUS_SESSION_BUS_ADDRESS", desktop.address()},
                              {"NERIO_E2E_NAVIGATE", "http://localhost:1430/catch/"},
                              {"NERIO_E2E_READY", "window.__e2eReady === true && !!window.__WEFT_IPC__"},
                              {"NERIO_E2E_AFTER_SCRIPT", after_path},
                              {"NERIO_E2E_AFTER_MS", "500"},
                              {"NERIO_E2E_AFTER_READY", "document.readyState === 'complete' && !window.__e2eHostile"}},
                             {}, first);
    EXPECT_EQ(run.signal, 0) << "the program died: " << run.err;
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    auto a = run.line("AFTER");
    ASSERT_TRUE(a) << run.out << run.err;
    json r = json::parse(*a, nullptr, false);
    EXPECT_EQ(r["caught"], 0) << "a late answer of the old page reached the new one: " << r.dump();
    EXPECT_EQ(r["answers"], json::array({{{"error", kCheckError}}, {{"ok", nullptr}}, {{"ok", "granted"}}})) << r.dump();
    EXPECT_EQ(run.line("URL"), "http://localhost:1430/catch/");
  }
  std::remove(after_path.c_str());
}

}  // namespace
