/*
 * Tries the bus's environment variable first, then a fixed socket path for the system bus or, for
 * the session bus, a "bus" socket under XDG_RUNTIME_DIR.
 */
#include "shell/util/bus_address.h"

#include <gio/gio.h>

namespace shell {

std::optional<std::string> message_bus_address(MessageBus bus) {
  const char* variable = bus == MessageBus::session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS";
  // An empty variable counts as unset.
  if (const char* address = g_getenv(variable); address != nullptr && *address != '\0') return address;
  if (bus == MessageBus::system) return "unix:path=/var/run/dbus/system_bus_socket";

  const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || *runtime_dir == '\0') return std::nullopt;
  std::string socket = std::string(runtime_dir) + "/bus";
  // Without an existing socket file, nothing is returned.
  if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return std::nullopt;
  // Escaping keeps characters of the path that D-Bus addresses treat specially from breaking the
  // address. The GLib copy is freed once it has been appended.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

}  // namespace shell
