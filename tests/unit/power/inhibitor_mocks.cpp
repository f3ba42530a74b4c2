/*
 * Drives the two dbusmock services through their org.freedesktop.DBus.Mock control interface. On
 * the ScreenSaver mock, Inhibit, UnInhibit and a test-only HeldCookies method are installed as
 * Python snippets; logind's template keeps its own Inhibit, and restore brings that back with
 * Reset. Cookies live in attributes of the mock object, so clearing call logs does not touch them.
 * State is read back with ordinary D-Bus calls: HeldCookies, and logind's ListInhibitors, which is
 * polled until it reports the expected count.
 */
#include "tests/unit/power/inhibitor_mocks.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace nerio::testing {
namespace {

constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";

// Cookies start far from 1 so that an assertion identifier passed in place of
// a cookie cannot go unnoticed.
const std::string kInhibit =
    "self.cookies = getattr(self, 'cookies', set())\n"
    "self.last_cookie = getattr(self, 'last_cookie', 4000) + 1\n"
    "self.cookies.add(self.last_cookie)\n"
    "ret = self.last_cookie";
// set.discard ignores a cookie that was never handed out, so a stray UnInhibit is not an error in
// the mock.
const std::string kUnInhibit = "getattr(self, 'cookies', set()).discard(args[0])";
// Sorting makes the reply order fixed. Before any Inhibit, the getattr default yields an empty
// list.
const std::string kHeldCookies = "ret = sorted(getattr(self, 'cookies', set()))";

}  // namespace

// The AddMethod tuple is interface, method name, input signature, output signature and code.
// Adding a name again replaces the method, which both restore and screensaver_inhibit_does rely
// on.
void InhibitorMocks::add_screensaver_method(const char* name, const char* in, const std::string& out,
                                            const std::string& code) const {
  call_or_die(sandbox_.session(), kScreenSaver, kScreenSaverPath, kMockInterface, "AddMethod",
              g_variant_new("(sssss)", kScreenSaver, name, in, out.c_str(), code.c_str()));
}

// Re-adding the methods undoes any replaced Inhibit but leaves the cookies attribute alone, so
// cookies held before restore are still held after it.
void InhibitorMocks::restore() const {
  add_screensaver_method("Inhibit", "ss", "u", kInhibit);
  add_screensaver_method("UnInhibit", "u", "", kUnInhibit);
  add_screensaver_method("HeldCookies", "", "au", kHeldCookies);
  call_or_die(sandbox_.session(), kScreenSaver, kScreenSaverPath, kMockInterface, "ClearCalls", nullptr);
  // Reset brings back the template's own Inhibit; it keeps the call log.
  call_or_die(sandbox_.system(), kLogin, kLoginPath, kMockInterface, "Reset", nullptr);
  call_or_die(sandbox_.system(), kLogin, kLoginPath, kMockInterface, "ClearCalls", nullptr);
}

void InhibitorMocks::screensaver_inhibit_does(const std::string& code, const std::string& out_signature) const {
  add_screensaver_method("Inhibit", "ss", out_signature, code);
}

// Installs the method on login1.Manager with the template's four-string input, replacing the
// template's Inhibit until the next restore resets it.
void InhibitorMocks::login_inhibit_does(const std::string& code, const std::string& out_signature) const {
  call_or_die(sandbox_.system(), kLogin, kLoginPath, kMockInterface, "AddMethod",
              g_variant_new("(sssss)", kLoginManager, "Inhibit", "ssss", out_signature.c_str(), code.c_str()));
}

// Hands the request to the shared mock_calls helper, keeping only the listed methods.
std::vector<MockCall> InhibitorMocks::calls(GDBusConnection* bus, const char* name, const char* path,
                                            const std::vector<std::string>& methods) const {
  return shell::testing::mock_calls(bus, name, path, methods);
}

std::vector<MockCall> InhibitorMocks::screensaver_calls() const {
  return calls(sandbox_.session(), kScreenSaver, kScreenSaverPath, {"Inhibit", "UnInhibit"});
}

std::vector<MockCall> InhibitorMocks::login_calls() const {
  return calls(sandbox_.system(), kLogin, kLoginPath, {"Inhibit"});
}

// HeldCookies is called on the ScreenSaver interface, not the mock interface, because AddMethod
// put it there. "(au)" is the reply type required.
std::vector<std::uint32_t> InhibitorMocks::held_cookies() const {
  GVariantPtr reply =
      call_or_die(sandbox_.session(), kScreenSaver, kScreenSaverPath, kScreenSaver, "HeldCookies", nullptr, "(au)");
  GVariantIter* iter = nullptr;
  // The "(au)" format hands back a new iterator, which must be freed after the loop.
  g_variant_get(reply.get(), "(au)", &iter);
  std::vector<std::uint32_t> cookies;
  guint32 cookie = 0;
  while (g_variant_iter_next(iter, "u", &cookie)) cookies.push_back(cookie);
  g_variant_iter_free(iter);
  return cookies;
}

// Asks every 20 ms until the count equals expected or 10 s pass, then returns the last list
// whatever its size, so callers must check the size themselves. With expected 0, an inhibitor
// logind has not dropped yet just makes it ask again.
std::vector<LoginInhibitor> InhibitorMocks::login_inhibitors(std::size_t expected) const {
  using namespace std::chrono_literals;
  // The count is usually there at once; 10 s only guards against a hang on a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::vector<LoginInhibitor> inhibitors;
  do {
    inhibitors.clear();
    GVariantPtr reply =
        call_or_die(sandbox_.system(), kLogin, kLoginPath, kLoginManager, "ListInhibitors", nullptr, "(a(ssssuu))");
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a(ssssuu))", &iter);
    const gchar *what, *who, *why, *mode;
    guint32 uid, pid;
    // "&s" borrows strings from the reply; each is copied into a std::string before the reply is
    // freed at the end of the pass. uid and pid are read only to consume the tuple.
    while (g_variant_iter_next(iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
      inhibitors.push_back({what, who, why, mode});
    }
    g_variant_iter_free(iter);
    if (inhibitors.size() == expected) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return inhibitors;
}

}  // namespace nerio::testing
