#pragma once
// Private session and system buses for the keep-awake tests, with the
// inhibition services mocked on them by python3-dbusmock.

#include <gio/gio.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/src/power/gobject_ptr.h"

namespace nerio::testing {

using power::GObjectPtr;
using power::GVariantPtr;

// A child process that is stopped (SIGTERM, then SIGKILL) and reaped when its
// owner lets go of it.
class ChildProcess {
 public:
  // stderr goes to `log_path`, and so does stdout unless `output_fd` is not -1.
  static ChildProcess spawn(const std::vector<std::string>& argv, int output_fd, const std::string& log_path);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

class DbusSandbox {
 public:
  // Starts both buses and both mocks and points this process at the buses
  // (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS). Aborts the test
  // program when something cannot be started: every case depends on it.
  static std::unique_ptr<DbusSandbox> start();
  ~DbusSandbox();

  const std::string& dir() const { return dir_; }
  const std::string& session_address() const { return session_address_; }
  const std::string& system_address() const { return system_address_; }
  void use_sandbox_buses() const;  // undoes any test's change of the two variables

  GDBusConnection* session() const { return session_.get(); }
  GDBusConnection* system() const { return system_.get(); }

 private:
  DbusSandbox() = default;

  std::string dir_;
  std::string session_address_;
  std::string system_address_;
  std::vector<ChildProcess> processes_;  // buses first; stopped in reverse
  GObjectPtr<GDBusConnection> session_;
  GObjectPtr<GDBusConnection> system_;
};

// A synchronous call that must succeed; aborts the test program otherwise.
GVariantPtr call_or_die(GDBusConnection* connection, const char* destination, const char* path,
                        const char* interface, const char* method, GVariant* parameters,
                        const char* reply_type = nullptr);

}  // namespace nerio::testing
