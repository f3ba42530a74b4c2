/*
 * Builds the sandbox in a fixed order: a private session bus and a private system bus under one
 * scratch directory, a dbusmock service on each, a wait until each well-known name is owned, and
 * only then this process's bus variables pointed at them. That way no client here can reach a bus
 * before its service answers. use_sandbox_buses can be called again at any time to undo a test
 * that redirected the variables.
 */
#include "tests/unit/power/dbus_sandbox.h"

#include <cstdlib>

namespace nerio::testing {

std::unique_ptr<DbusSandbox> DbusSandbox::start() {
  std::unique_ptr<DbusSandbox> sandbox(new DbusSandbox);
  sandbox->session_.emplace(sandbox->dir(), "session");
  sandbox->system_.emplace(sandbox->dir(), "system");
  // Both mocks start together; each takes about a third of a second.
  sandbox->system_->start_mock({"--template", "logind"}, "logind");
  sandbox->session_->start_mock(
      {"--session", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
      "screensaver");
  sandbox->system_->wait_for_name("org.freedesktop.login1");
  sandbox->session_->wait_for_name("org.freedesktop.ScreenSaver");
  sandbox->use_sandbox_buses();
  return sandbox;
}

void DbusSandbox::use_sandbox_buses() const {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session_address().c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system_address().c_str(), 1);
}

}  // namespace nerio::testing
