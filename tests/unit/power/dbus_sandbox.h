#pragma once
// Private session and system buses for the keep-awake tests, with the
// inhibition services mocked on them by python3-dbusmock.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/src/power/gobject_ptr.h"
#include "tests/fixtures/dbus/private_bus.h"

namespace nerio::testing {

using power::GObjectPtr;
using power::GVariantPtr;
using shell::testing::call_or_die;
using shell::testing::ChildProcess;

class DbusSandbox {
 public:
  // Starts both buses and both mocks and points this process at the buses
  // (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS). Aborts the test
  // program when something cannot be started: every case depends on it.
  static std::unique_ptr<DbusSandbox> start();
  ~DbusSandbox() = default;

  const std::string& dir() const { return dir_.path(); }
  const std::string& session_address() const { return session_->address(); }
  const std::string& system_address() const { return system_->address(); }
  void use_sandbox_buses() const;  // undoes any test's change of the two variables

  GDBusConnection* session() const { return session_->connection(); }
  GDBusConnection* system() const { return system_->connection(); }

 private:
  DbusSandbox() : dir_("nerio-power") {}

  shell::testing::ScratchDir dir_;  // declared first: removed after the buses have stopped
  std::optional<shell::testing::PrivateBus> session_;
  std::optional<shell::testing::PrivateBus> system_;
};

}  // namespace nerio::testing
