// A page in the main window shows notifications through the plugin, hears of the action a
// user chose, and learns at once when the desktop has no notification service.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "probe_runner.h"
#include "tests/fixtures/dbus/private_bus.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using shell::testing::mock_calls;
using shell::testing::PrivateBus;
using shell::testing::ScratchDir;

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Points the shell's session bus at the private bus, so every notification the page sends reaches
// the mock started on that bus and not the desktop's own service.
std::map<std::string, std::string> page_env(const PrivateBus& bus) {
  return {{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
}

// Returns the Notify calls the mock daemon has recorded, in the order they arrived; each call is
// one notification the shell asked to show.
std::vector<shell::testing::MockCall> notify_calls(const PrivateBus& bus) {
  return mock_calls(bus.connection(), kServer, kPath, {"Notify"});
}

// Waits until the daemon has been asked to show `count` notifications.
bool wait_for_notifications(const PrivateBus& bus, std::size_t count) {
  // Polls every 50 ms for up to 60 s and gives false once the deadline passes, so a notification
  // that never arrives fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (notify_calls(bus).size() >= count) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The page waits up to 400 × 50 ms = 20 s for the action to come back, and stops listening before
// it builds a standard Notification, so only the plugin's action lands in `seen`.
const char* kActionPage = R"JS(
  const n = window.__WEFT__.notification;
  const seen = [];
  await n.registerActionTypes([{ id: 'order', actions: [{ id: 'take', title: 'Preia' }] }]);
  const stop = await n.onAction((e) => seen.push(e));
  const id = await n.show({ id: 4, title: 'Comandă nouă', body: 'Plata a sosit', actionTypeId: 'order', extra: { order: 12 } });
  for (let i = 0; i < 400 && seen.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
  await stop();
  const web = await new Promise((resolve) => {
    const w = new Notification('Din pagină', { body: 'corp', data: { x: 1 } });
    w.onshow = () => resolve('show');
    w.onerror = () => resolve('error');
  });
  return {
    id, seen, web,
    permission: Notification.permission,
    requested: await Notification.requestPermission(),
    granted: await n.isPermissionGranted(),
    active: (await n.active()).map((a) => a.id),
  };
)JS";

TEST(NotificationsFromAPage, ShownByTheDaemonAndAnActionComesBack) {
  ScratchDir dir("nerio-notification-e2e");
  PrivateBus bus(dir.path(), "session");
  bus.start_mock({"--template", "notification_daemon"}, "notification-daemon");
  // Without this wait the page could run before the mock owns the name and get the "no
  // notification service" answer that the second test expects.
  bus.wait_for_name(kServer);

  // The probe runs on its own thread because the page blocks until the action arrives, and the
  // test must send that action itself. The lambda holds `bus` by reference, so `page.get()` has to
  // finish before `bus` goes out of scope.
  auto page = std::async(std::launch::async, [&] { return run_probe(page_env(bus), {}, kActionPage); });
  // The signal is sent only after the first Notify has arrived, so the daemon's id 1 exists and
  // the page is already listening.
  ASSERT_TRUE(wait_for_notifications(bus, 1)) << "the page's notification never reached the daemon";
  // The user chooses "Preia" on it (the daemon's first id is 1).
  shell::testing::call_or_die(bus.connection(), kServer, kPath, "org.freedesktop.DBus.Mock", "EmitSignal",
                              g_variant_new_parsed("(%s, 'ActionInvoked', 'us', [<uint32 1>, <'take'>])", kServer));
  ProbeRun run = page.get();
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;

  EXPECT_EQ((*r)["id"], 4);
  ASSERT_EQ((*r)["seen"].size(), 1u) << r->dump();
  EXPECT_EQ((*r)["seen"][0], json::parse(R"({"id":4,"actionId":"take","notification":{"title":"Comandă nouă",
      "body":"Plata a sosit","actionTypeId":"order","extra":{"order":12},"id":4}})"));
  EXPECT_EQ((*r)["web"], "show");
  EXPECT_EQ((*r)["permission"], "granted") << "the page asked the plugin as it loaded";
  EXPECT_EQ((*r)["requested"], "granted");
  EXPECT_EQ((*r)["granted"], true);
  EXPECT_EQ((*r)["active"], json::parse("[1, 4]")) << "the page's own notification got the first free id";

  auto calls = notify_calls(bus);
  ASSERT_EQ(calls.size(), 2u);
  // Notify's arguments are app name, replaces id, icon, summary, body, actions and so on, so 0, 3
  // and 4 are the app name, title and body.
  EXPECT_EQ(calls[0].text(0), "Nerio");
  EXPECT_EQ(calls[0].text(3), "Comandă nouă");
  EXPECT_EQ(calls[0].text(4), "Plata a sosit");
  gsize count = 0;
  // The actions argument lists an identifier and then its label, so one action gives two strings.
  // `g_variant_get_strv` allocates only the array and borrows the strings, which is why a single
  // `g_free` releases it.
  const gchar** actions = g_variant_get_strv(calls[0].args.at(5).get(), &count);
  EXPECT_EQ(count, 2u);
  if (count == 2) {
    EXPECT_STREQ(actions[0], "take");
    EXPECT_STREQ(actions[1], "Preia");
  }
  g_free(actions);
  // The page's standard Notification interface went the same way.
  EXPECT_EQ(calls[1].text(0), "Nerio");
  EXPECT_EQ(calls[1].text(3), "Din pagină");
  EXPECT_EQ(calls[1].text(4), "corp");
}

TEST(NotificationsFromAPage, WithoutADaemonThePageLearnsItAtOnce) {
  ScratchDir dir("nerio-notification-e2e");
  // No mock is started here, so nothing owns the notification name on this bus.
  PrivateBus bus(dir.path(), "session");
  const char* script = R"JS(
    const n = window.__WEFT__.notification;
    const started = performance.now();
    let error = null;
    try { await n.show({ title: 't' }); } catch (e) { error = e; }
    const web = await new Promise((resolve) => {
      const w = new Notification('t');
      w.onerror = () => resolve('error');
      w.onshow = () => resolve('show');
    });
    let state = null;
    try { state = await n.permissionState(); } catch (e) { state = 'rejected: ' + e; }
    return { error, web, state, ms: performance.now() - started, permission: Notification.permission };
  )JS";
  ProbeRun run = run_probe(page_env(bus), {}, script);
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  EXPECT_EQ((*r)["error"], "no notification service: nothing provides org.freedesktop.Notifications on the session bus");
  EXPECT_EQ((*r)["web"], "error");
  EXPECT_EQ((*r)["state"],
            "rejected: no notification service: nothing provides org.freedesktop.Notifications on the session bus");
  // Answered at once: a wait for the service would last the 3 s connect bound at least.
  EXPECT_LT((*r)["ms"].get<double>(), 3000.0);
  // Permission still reads granted even though there is no service to show notifications.
  EXPECT_EQ((*r)["permission"], "granted") << r->dump();
}

}  // namespace
