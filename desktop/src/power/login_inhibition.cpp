/*
 * Obtains logind's idle inhibitor lock over a private system-bus connection that ends when inhibit
 * returns. inhibit calls Inhibit with the fd-list form of the call and turns a failed call into a
 * PowerStatus. It then takes the descriptor named in the reply out of the returned list with
 * take_fd and wraps it in a LoginInhibition.
 */
#include "desktop/src/power/login_inhibition.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "desktop/src/power/bus_connection.h"
#include "desktop/src/power/gobject_ptr.h"

namespace nerio::power {
namespace {

// Takes the descriptor at `index` out of the list and closes every other one.
UniqueFd take_fd(GUnixFDList* fds, gint32 index) {
  gint count = 0;
  // Stealing hands every descriptor in the list to this code, so each one not kept must be closed
  // here or it stays open.
  gint* stolen = g_unix_fd_list_steal_fds(fds, &count);
  UniqueFd taken;
  for (gint i = 0; i < count; ++i) {
    if (i == index) {
      taken = UniqueFd(stolen[i]);
    } else {
      ::close(stolen[i]);
    }
  }
  g_free(stolen);
  return taken;
}

}  // namespace

std::expected<LoginInhibition, PowerStatus> LoginInhibition::inhibit(const std::string& who, const std::string& why) {
  // The lock is held by the descriptor alone, so this connection ends here.
  auto connection = connect_to_bus(Bus::system);
  if (!connection) return std::unexpected(connection.error());

  GError* error = nullptr;
  GUnixFDList* out_fds = nullptr;
  GVariantPtr reply{g_dbus_connection_call_with_unix_fd_list_sync(
      connection->get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
      "Inhibit", g_variant_new("(ssss)", "idle", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &out_fds, nullptr, &error)};
  GObjectPtr<GUnixFDList> fds{out_fds};
  if (!reply) {
    const PowerStatus status = status_of_call_error(error);
    log_bus_failure("login1 Inhibit", error);
    g_error_free(error);
    return std::unexpected(status);
  }

  // The h value is an index into out_fds, not a descriptor: 0 picks the first one, and an index
  // outside the list leaves lock invalid.
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  UniqueFd lock = fds ? take_fd(fds.get(), index) : UniqueFd{};
  if (!lock.valid()) {
    log_bus_failure("login1 Inhibit (no lock descriptor in the reply)", nullptr);
    return std::unexpected(PowerStatus::bad_reply);
  }
  return LoginInhibition(std::move(lock));
}

}  // namespace nerio::power
