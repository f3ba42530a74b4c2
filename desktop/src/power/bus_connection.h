#pragma once
// Private, bounded connections to the session and system message buses.
//
// Each assertion gets a connection of its own rather than the process-wide
// shared one: the shared connection ends the process when its bus goes away,
// and a private one can be dropped together with the assertion it carries.

#include <gio/gio.h>

#include <expected>
#include <string_view>
#include <utility>

#include "desktop/src/power/power_status.h"

namespace nerio::power {

enum class Bus { session, system };

// The longest wait for connecting to a bus, and for each call made on it.
inline constexpr int kBusTimeoutMs = 3000;

// A connection together with the main context it was made in: GDBus queues the
// connection's "closed" notice (holding a reference to the connection) in that
// context, so the context is run once more after the connection is dropped.
class BusConnection {
 public:
  BusConnection(GMainContext* context, GDBusConnection* connection) noexcept
      : context_(context), connection_(connection) {}
  BusConnection(BusConnection&& other) noexcept
      : context_(std::exchange(other.context_, nullptr)),
        connection_(std::exchange(other.connection_, nullptr)) {}
  BusConnection& operator=(BusConnection&&) = delete;
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;
  ~BusConnection();

  GDBusConnection* get() const noexcept { return connection_; }

 private:
  GMainContext* context_;
  GDBusConnection* connection_;
};

// Connects and says hello to the bus within kBusTimeoutMs. Fails with no_bus
// when the bus has no address or cannot be reached, timed_out when it does not
// answer.
std::expected<BusConnection, PowerStatus> connect_to_bus(Bus bus);

// The status for a failed method call.
PowerStatus status_of_call_error(const GError* error) noexcept;

// Records why a bus operation failed, for someone running with G_MESSAGES_DEBUG.
void log_bus_failure(std::string_view what, const GError* error) noexcept;

}  // namespace nerio::power
