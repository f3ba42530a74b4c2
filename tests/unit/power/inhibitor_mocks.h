#pragma once
// Control of the two mocked inhibition services: the org.freedesktop.ScreenSaver
// mock (built here with AddMethod) and dbusmock's logind template.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/power/dbus_sandbox.h"

namespace nerio::testing {

using shell::testing::MockCall;

struct LoginInhibitor {
  std::string what, who, why, mode;
};

class InhibitorMocks {
 public:
  explicit InhibitorMocks(const DbusSandbox& sandbox) : sandbox_(sandbox) {}

  // Both services answer normally again, with empty call logs.
  void restore() const;

  // Replaces the Inhibit method of one service with `code` (dbusmock's Python
  // snippet) and reply signature `out_signature`, to make it fail.
  void screensaver_inhibit_does(const std::string& code, const std::string& out_signature) const;
  void login_inhibit_does(const std::string& code, const std::string& out_signature) const;

  // Calls of Inhibit and UnInhibit on the ScreenSaver, in order.
  std::vector<MockCall> screensaver_calls() const;
  // Calls of Inhibit on logind.
  std::vector<MockCall> login_calls() const;

  // The ScreenSaver cookies handed out and not yet given back.
  std::vector<std::uint32_t> held_cookies() const;
  // The logind inhibitors whose descriptor is still open. logind notices a
  // closed descriptor on its own time, so this waits (briefly) for `expected`.
  std::vector<LoginInhibitor> login_inhibitors(std::size_t expected) const;

 private:
  void add_screensaver_method(const char* name, const char* in, const std::string& out,
                              const std::string& code) const;
  std::vector<MockCall> calls(GDBusConnection* bus, const char* name, const char* path,
                              const std::vector<std::string>& methods) const;

  const DbusSandbox& sandbox_;
};

// A refusal as a service sends it.
inline const std::string kRefuse =
    "raise dbus.exceptions.DBusException('not now', name='org.freedesktop.DBus.Error.AccessDenied')";

}  // namespace nerio::testing
