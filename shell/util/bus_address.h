#pragma once
// Where the session and system message buses listen, without ever starting one.

#include <optional>
#include <string>

namespace shell {

enum class MessageBus { session, system };

// The bus address from the environment (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS)
// or the bus's well-known socket; nothing when the session bus has neither. GLib's own
// lookup would fall back to launching a new session bus, which a desktop program asking
// for a service must never do.
std::optional<std::string> message_bus_address(MessageBus bus);

}  // namespace shell
