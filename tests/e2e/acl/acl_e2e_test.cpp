// Which pages may call commands, seen from pages in the real web view.

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "other_server.h"
#include "probe_runner.h"

namespace {

using nlohmann::json;

// Port 0 lets the kernel pick a free port, so the bind fails only when ::1 itself cannot be used.
// The socket is closed at once.
bool has_ipv6_loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Records the page's origin and makes one application command call and one plugin call. Each
// settled promise becomes {ok} or {err}, so both outcomes can be compared as JSON.
const char* kCalls = R"JS(
  const call = (cmd, args) => window.__WEFT_IPC__.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
  return {
    origin: location.origin,
    own: await call('set_alarm_active', {active: false}),
    plugin: await call('plugin:app|version'),
  };
)JS";

// An empty navigate_to leaves the page where the program starts it; any other value is passed on
// as the address to navigate to. A missing result fails the test and yields null JSON.
json run_calls(const std::string& navigate_to) {
  std::map<std::string, std::string> env = {{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}};
  if (!navigate_to.empty()) env["NERIO_E2E_NAVIGATE"] = navigate_to;
  ProbeRun run = run_probe(env, {}, kCalls);
  auto r = run.result();
  EXPECT_TRUE(r) << run.out << run.err;
  return r ? *r : json();
}

void expect_allowed(const json& r) {
  EXPECT_EQ(r["own"], json({{"ok", nullptr}})) << r.dump();
  // A permitted page gets null from set_alarm_active and the version "1.3.3" from the plugin.
  EXPECT_EQ(r["plugin"], json({{"ok", "1.3.3"}})) << r.dump();
}

void expect_refused(const json& r) {
  // A refusal names the command in its error text, for both kinds of command.
  EXPECT_EQ(r["own"], json({{"err", "Command set_alarm_active not allowed by ACL"}})) << r.dump();
  EXPECT_EQ(r["plugin"], json({{"err", "Command plugin:app|version not allowed by ACL"}})) << r.dump();
}

TEST(PageOrigins, OwnServerByHostName) {
  json r = run_calls("");
  EXPECT_EQ(r["origin"], "http://localhost:1430");
  expect_allowed(r);
}

TEST(PageOrigins, OwnServerByAddress) {
  json r = run_calls("http://127.0.0.1:1430/start");
  EXPECT_EQ(r["origin"], "http://127.0.0.1:1430");
  expect_allowed(r);
}

// Nothing checks who serves the development server's origin, so only a development build
// grants it; a release build treats it like any other remote page.
TEST(PageOrigins, DevelopmentServerOnlyInADevelopmentBuild) {
  // A server on port 3000 gives the navigation a page to load, so the calls come from that origin.
  OtherServer dev("127.0.0.1", 3000);
  json r = run_calls("http://localhost:3000/start/");
  EXPECT_EQ(r["origin"], "http://localhost:3000");
  // DEVELOPMENT_ORIGIN is fixed when the test is built and decides which outcome this run must
  // see.
  if (DEVELOPMENT_ORIGIN) expect_allowed(r);
  else expect_refused(r);
}

TEST(PageOrigins, AnyOtherOriginIsRefused) {
  OtherServer other("127.0.0.1", 3001);
  json r = run_calls("http://127.0.0.1:3001/start/");
  EXPECT_EQ(r["origin"], "http://127.0.0.1:3001");
  expect_refused(r);
}

TEST(PageOrigins, AnotherProgramOnTheIpv4LoopbackPortIsRefused) {
  OtherServer squatter("127.0.0.1", 1430);
  json r = run_calls("");
  EXPECT_EQ(r["origin"], "http://localhost:1430");
  expect_refused(r);
}

TEST(PageOrigins, AnotherProgramOnTheIpv6LoopbackPortIsRefused) {
  // The test is skipped, not failed, where ::1 cannot be bound.
  if (!has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  OtherServer squatter("::1", 1430);
  json r = run_calls("");
  EXPECT_EQ(r["origin"], "http://localhost:1430");
  expect_refused(r);
}

}  // namespace
