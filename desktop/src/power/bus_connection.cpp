/*
 * Opens a private message-bus connection for the power code, using its own GLib main context and a
 * deadline on the handshake. connect_to_bus looks up the bus address and runs the asynchronous
 * handshake to completion in a fresh context. It then hands the context and connection to a
 * BusConnection, whose destructor releases both. status_of_call_error and log_bus_failure give
 * callers one way to classify and log failed calls as PowerStatus values.
 */
#include "desktop/src/power/bus_connection.h"

#include <optional>
#include <string>

#include "shell/util/bus_address.h"

namespace nerio::power {
namespace {

constexpr const char* kLogDomain = "nerio-power";

struct PendingConnection {
  GDBusConnection* connection = nullptr;
  GError* error = nullptr;
  bool done = false;
};

// Records the connection or the error and sets done, which ends the wait loop in
// connect_with_deadline.
void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingConnection*>(data);
  pending->connection = g_dbus_connection_new_for_address_finish(result, &pending->error);
  pending->done = true;
}

// Fires once after kBusTimeoutMs; the cancellation makes the handshake finish with
// G_IO_ERROR_CANCELLED.
gboolean on_deadline(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// Runs the asynchronous handshake in a main context of its own, so that the
// caller's loop is not re-entered, and cancels it at the deadline.
PendingConnection connect_with_deadline(GMainContext* context, const std::string& address) {
  // Made thread-default so the handshake's completion callback is dispatched in this context.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  PendingConnection pending;
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, cancellable, on_connected, &pending);

  GSource* deadline = g_timeout_source_new(kBusTimeoutMs);
  g_source_set_callback(deadline, on_deadline, cancellable, nullptr);
  g_source_attach(deadline, context);
  // Every step of the handshake honours the cancellation, so the answer comes
  // soon after the deadline at the latest.
  while (!pending.done) g_main_context_iteration(context, TRUE);
  // Destroyed before the cancellable is released, since its callback uses the cancellable.
  g_source_destroy(deadline);
  g_source_unref(deadline);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  return pending;
}

}  // namespace

BusConnection::~BusConnection() {
  if (connection_ != nullptr) g_object_unref(connection_);
  if (context_ != nullptr) {
    // Dispatches whatever is still pending in the private context without blocking, so queued
    // callbacks run before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }
}

std::expected<BusConnection, PowerStatus> connect_to_bus(Bus bus) {
  const std::optional<std::string> address =
      shell::message_bus_address(bus == Bus::session ? shell::MessageBus::session : shell::MessageBus::system);
  if (!address) {
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "no address for the %s bus",
          bus == Bus::session ? "session" : "system");
    return std::unexpected(PowerStatus::no_bus);
  }

  GMainContext* context = g_main_context_new();
  PendingConnection pending = connect_with_deadline(context, *address);
  if (pending.connection == nullptr) {
    // Only on_deadline cancels the local cancellable, so a cancellation means the deadline passed;
    // any other failure maps to no_bus.
    const bool timed_out = g_error_matches(pending.error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    log_bus_failure(bus == Bus::session ? "connecting to the session bus" : "connecting to the system bus",
                    pending.error);
    g_clear_error(&pending.error);
    // No BusConnection owns the context on this path, so it is released here.
    g_main_context_unref(context);
    return std::unexpected(timed_out ? PowerStatus::timed_out : PowerStatus::no_bus);
  }
  // A private connection never ends the process; be explicit about it.
  g_dbus_connection_set_exit_on_close(pending.connection, FALSE);
  // The BusConnection now owns the context and the connection.
  return BusConnection(context, pending.connection);
}

// A null error gives the generic error and unknown domains count as refused. For example,
// G_IO_ERROR_CLOSED gives no_bus and G_DBUS_ERROR_NO_REPLY gives timed_out.
PowerStatus status_of_call_error(const GError* error) noexcept {
  if (error == nullptr) return PowerStatus::error;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CANCELLED: return PowerStatus::timed_out;
      case G_IO_ERROR_CLOSED: return PowerStatus::no_bus;
      // GDBus reports a reply of the wrong type this way.
      case G_IO_ERROR_INVALID_ARGUMENT: return PowerStatus::bad_reply;
      case G_IO_ERROR_DBUS_ERROR: return PowerStatus::refused;
      default: return PowerStatus::error;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_INTERFACE:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND: return PowerStatus::no_service;
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_NO_REPLY: return PowerStatus::timed_out;
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER: return PowerStatus::no_bus;
      default: return PowerStatus::refused;
    }
  }
  return PowerStatus::refused;
}

void log_bus_failure(std::string_view what, const GError* error) noexcept {
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "%.*s failed: %s", static_cast<int>(what.size()), what.data(),
        error != nullptr ? error->message : "no error given");
}

}  // namespace nerio::power
