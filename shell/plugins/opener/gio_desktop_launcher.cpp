/*
 * Implements the desktop launcher with GIO. Addresses open through GIO's asynchronous
 * default-handler lookup. Item reveals go to org.freedesktop.FileManager1 as a ShowItems call on
 * the session bus, with a timeout. Both operations put the caller's callback on the heap and pass
 * it as the call's user data. The C callback takes it back into a unique_ptr, so it is freed after
 * it runs once, whichever way the call ended. Failures become text through take_error, which also
 * frees the GError.
 */
#include <gio/gio.h>

#include "shell/plugins/opener/desktop_launcher.h"

namespace shell::plugins {
namespace {

// A file manager that takes longer than this to answer counts as absent.
constexpr int kFileManagerTimeoutMs = 5000;

// Takes ownership of `error`, returns its message or `fallback` when it has none, and frees it.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

class GioDesktopLauncher final : public DesktopLauncher {
 public:
  void open_uri(const std::string& uri, LaunchDone done) override {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          // Reclaims the callback allocated below, so it is deleted on both the success and the
          // failure branch.
          std::unique_ptr<LaunchDone> callback(static_cast<LaunchDone*>(data));
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) (*callback)({});
          else (*callback)(std::unexpected(take_error(error, "no application opens this address")));
        },
        new LaunchDone(std::move(done)));
  }

  void show_items(const std::vector<std::string>& uris, LaunchDone done) override {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return done(std::unexpected(take_error(error, "no session bus")));
    GVariantBuilder items;
    // Builds the string array ("as") that ShowItems takes; the call's second string argument is
    // sent empty.
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<LaunchDone> callback(static_cast<LaunchDone*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) {
            g_variant_unref(reply);
            (*callback)({});
          } else {
            (*callback)(std::unexpected(take_error(error, "the file manager did not answer")));
          }
        },
        new LaunchDone(std::move(done)));
    // Releases the reference that g_bus_get_sync added to the process's shared session-bus
    // connection.
    g_object_unref(bus);
  }
};

}  // namespace

std::unique_ptr<DesktopLauncher> gio_desktop_launcher() { return std::make_unique<GioDesktopLauncher>(); }

}  // namespace shell::plugins
