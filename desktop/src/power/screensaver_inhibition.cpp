/*
 * Makes and ends the display inhibition through org.freedesktop.ScreenSaver on a private
 * session-bus connection. inhibit connects, calls Inhibit with the application and reason, and
 * keeps the returned cookie together with that connection in the object. release sends UnInhibit
 * with the cookie on the same connection, then drops the connection whatever the answer, so a
 * second release finds no connection and succeeds.
 */
#include "desktop/src/power/screensaver_inhibition.h"

#include "desktop/src/power/gobject_ptr.h"

namespace nerio::power {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

}  // namespace

std::expected<ScreenSaverInhibition, PowerStatus> ScreenSaverInhibition::inhibit(const std::string& application,
                                                                                 const std::string& reason) {
  auto connection = connect_to_bus(Bus::session);
  if (!connection) return std::unexpected(connection.error());

  GError* error = nullptr;
  // Passing the reply type (u) makes GDBus report any other reply shape as an error, so the cookie
  // is read only from a reply of that shape.
  GVariantPtr reply{g_dbus_connection_call_sync(
      connection->get(), kService, kPath, kInterface, "Inhibit",
      g_variant_new("(ss)", application.c_str(), reason.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error)};
  if (!reply) {
    const PowerStatus status = status_of_call_error(error);
    log_bus_failure("ScreenSaver Inhibit", error);
    g_error_free(error);
    return std::unexpected(status);
  }
  std::uint32_t cookie = 0;
  g_variant_get(reply.get(), "(u)", &cookie);
  return ScreenSaverInhibition(std::move(*connection), cookie);
}

PowerStatus ScreenSaverInhibition::release() noexcept {
  // Empty after an earlier release or after a move, which lets the destructor call release without
  // sending UnInhibit twice.
  if (!connection_) return PowerStatus::success;
  GError* error = nullptr;
  GVariantPtr reply{g_dbus_connection_call_sync(connection_->get(), kService, kPath, kInterface, "UnInhibit",
                                                g_variant_new("(u)", cookie_), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kBusTimeoutMs, nullptr, &error)};
  // Dropping the connection ends the inhibition on the service's side even
  // when UnInhibit did not get through.
  connection_.reset();
  if (!reply) {
    const PowerStatus status = status_of_call_error(error);
    log_bus_failure("ScreenSaver UnInhibit", error);
    g_error_free(error);
    return status;
  }
  return PowerStatus::success;
}

}  // namespace nerio::power
