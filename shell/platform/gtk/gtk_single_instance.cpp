#include "shell/platform/gtk/gtk_single_instance.h"

#include <gdk/x11/gdkx.h>

namespace shell::platform::gtk {

GtkApplication* new_application(const std::string& application_id) {
  if (application_id.empty() || !g_application_id_is_valid(application_id.c_str()))
    return gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  return gtk_application_new(application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
}

void set_window_class(const std::string& application_id) {
  GdkDisplay* display = gdk_display_get_default();
  if (application_id.empty() || !display || !GDK_IS_X11_DISPLAY(display)) return;
  gdk_x11_display_set_program_class(display, application_id.c_str());
}

void raise_window(GtkWindow* window) {
  gtk_window_unminimize(window);
  // The launch's activation token, when the desktop gave one, came with the activation and
  // lets the window take the focus; gtk_window_present uses it.
  gtk_window_present(window);
}

void release_application_name(GApplication* app) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  const char* id = g_application_get_application_id(app);
  if (!bus || !id || g_application_get_is_remote(app)) return;
  // Synchronous, so that the name is free before the process goes on; bounded.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace shell::platform::gtk
