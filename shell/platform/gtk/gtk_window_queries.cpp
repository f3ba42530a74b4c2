// Window, web-view and screen facts read from GTK and, on X11, from the X server and the
// window manager's properties, which GTK 4 no longer passes on (frame, always-on-top,
// cursor, work area).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

#include <cmath>
#include <cstring>

#include "shell/platform/gtk/gtk_window.h"
#include "shell/platform/window_info.h"

namespace shell::platform {
namespace {

// Converts logical GDK units to device pixels, rounded to the nearest: 10.5 logical at scale 2
// gives 21. physical_length clamps negatives to 0 so that an unsigned size cannot wrap.
std::int32_t physical(double logical, double scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }
std::uint32_t physical_length(double logical, double scale) {
  return static_cast<std::uint32_t>(std::max(0L, std::lround(logical * scale)));
}

Rect physical_rect(const GdkRectangle& r, double scale) {
  return {{physical(r.x, scale), physical(r.y, scale)}, {physical_length(r.width, scale), physical_length(r.height, scale)}};
}

// Gives the monitor geometry in device pixels. The work area stays the full area unless the
// monitor is on X11, where GDK reads the window manager's work area. The name takes the connector
// first, then the model, and stays default when GDK gives neither.
MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  const double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  info.area = physical_rect(geometry, scale);
  info.work_area = info.area;
  if (GDK_IS_X11_MONITOR(monitor)) {
    GdkRectangle work;
    gdk_x11_monitor_get_workarea(monitor, &work);
    info.work_area = physical_rect(work, scale);
  }
  info.scale_factor = scale;
  if (const char* connector = gdk_monitor_get_connector(monitor)) info.name = connector;
  else if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  return info;
}

Display* x11_display(GdkSurface* surface) {
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return nullptr;
  return gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
}

// The window manager's frame around an X window: its ancestor just below the root.
Rect x11_frame(Display* display, ::Window window) {
  ::Window frame = window;
  // Climbs parents until the next one is the root (or none). That ancestor is the window manager's
  // frame when the window was reparented, or the window itself when it was not.
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, frame, &root, &parent, &children, &count)) break;
    // XQueryTree allocates the child list; only the parent is used, so the list is freed at once.
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    frame = parent;
  }
  XWindowAttributes a{};
  XGetWindowAttributes(display, frame, &a);
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, frame, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  // X sizes exclude the border, which lies on both sides, and the translated corner is inside it:
  // border 2 and width 100 at x 50 give x 48 and width 104.
  const unsigned border = static_cast<unsigned>(a.border_width) * 2;
  return {{x - a.border_width, y - a.border_width},
          {static_cast<std::uint32_t>(a.width) + border, static_cast<std::uint32_t>(a.height) + border}};
}

// Whether the window manager keeps the window above the others (_NET_WM_STATE_ABOVE).
bool x11_above(Display* display, ::Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool above = false;
  // Reads at most 64 32-bit items of _NET_WM_STATE. A missing property, another format or no ABOVE
  // atom gives false.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    Atom wanted = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) above = above || atoms[i] == wanted;
  }
  // Freed whether or not the type and format matched.
  if (data) XFree(data);
  return above;
}

// Dark when the setting prefers dark, or when the theme name ends in a dark suffix, as
// "Adwaita:dark" from GTK_THEME or "Adwaita-dark" from the setting.
Theme current_theme() {
  gboolean prefer_dark = FALSE;
  char* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  std::string theme = name ? name : "";
  g_free(name);
  // GTK_THEME ("Adwaita:dark") overrides the setting without changing it.
  if (const char* forced = g_getenv("GTK_THEME"); forced && *forced) theme = forced;
  const bool dark_name = theme.ends_with("-dark") || theme.ends_with(":dark") || theme.ends_with("-Dark");
  return prefer_dark || dark_name ? Theme::dark : Theme::light;
}

// Null also for a window whose native window is already destroyed (closed, or the end).
gtk::GtkShellWindow* native(Window& window) {
  // A Window of any other type also gives null.
  auto* shell_window = dynamic_cast<gtk::GtkShellWindow*>(&window);
  return shell_window && shell_window->native_window() ? shell_window : nullptr;
}

}  // namespace

std::expected<WindowFacts, std::string> window_facts(Window& window) {
  gtk::GtkShellWindow* shell_window = native(window);
  if (!shell_window) return std::unexpected("the window was not made by this platform");
  GtkWindow* w = shell_window->native_window();
  GtkWidget* webview = GTK_WIDGET(shell_window->native_webview());
  WindowFacts facts;
  // Integer scale of the window widget; each logical value below is multiplied by it.
  facts.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  const double scale = facts.scale_factor;
  const char* title = gtk_window_get_title(w);
  facts.title = title ? title : "";
  facts.theme = current_theme();
  facts.focused = gtk_window_is_active(w);
  facts.visible = gtk_widget_get_visible(GTK_WIDGET(w));
  facts.maximized = gtk_window_is_maximized(w);
  facts.fullscreen = gtk_window_is_fullscreen(w);
  facts.decorated = gtk_window_get_decorated(w);
  facts.resizable = gtk_window_get_resizable(w);
  facts.closable = gtk_window_get_deletable(w);
  facts.maximizable = facts.resizable;  // GTK maximises exactly the windows it may resize
  facts.minimizable = true;             // GTK offers no way to forbid it
  facts.enabled = gtk_widget_get_sensitive(GTK_WIDGET(w));

  // The web view's corner in the window's surface: widget coordinates plus the offset of
  // the window widget inside its surface (client-side shadows).
  double surface_dx = 0, surface_dy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(w), &surface_dx, &surface_dy);
  double wx = 0, wy = 0;
  // Web view origin in window widget coordinates, below the menu bar: a 30-high bar and a 12,12
  // surface offset at scale 1 give the corner (12, 42).
  gtk_widget_translate_coordinates(webview, GTK_WIDGET(w), 0, 0, &wx, &wy);
  facts.webview = {physical(wx + surface_dx, scale), physical(wy + surface_dy, scale)};
  facts.inner.size = {physical_length(gtk_widget_get_width(webview), scale),
                      physical_length(gtk_widget_get_height(webview), scale)};

  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
  if (surface) {
    // A surface that is not a toplevel counts as not minimised.
    GdkToplevelState state = GDK_IS_TOPLEVEL(surface) ? gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) : GdkToplevelState(0);
    facts.minimized = (state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface))
      facts.monitor = monitor_info(monitor);
  }
  // x11_display gives null for a null or non-X11 surface, so those windows take the other branch
  // and keep a default outer position, inner position and always_on_top.
  if (Display* display = x11_display(surface)) {
    ::Window xid = gdk_x11_surface_get_xid(surface);
    int x = 0, y = 0;
    ::Window child = 0;
    // The window's own origin in root coordinates; adding the web view's corner gives the inner
    // position on screen.
    XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    facts.inner.position = {x + facts.webview.x, y + facts.webview.y};
    // Measured from the frame, so the outer rectangle includes decorations the window manager
    // draws.
    facts.outer = x11_frame(display, xid);
    facts.always_on_top = x11_above(display, xid);
  } else {
    // Elsewhere (Wayland) a window does not learn where it is on the screen.
    facts.outer.size = {physical_length(gtk_widget_get_width(GTK_WIDGET(w)), scale),
                        physical_length(gtk_widget_get_height(GTK_WIDGET(w)), scale)};
  }
  return facts;
}

std::vector<MonitorInfo> monitors() {
  std::vector<MonitorInfo> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  GListModel* model = gdk_display_get_monitors(display);
  // g_list_model_get_item returns a new reference, dropped once the monitor's facts are copied
  // out.
  for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(model, i));
    list.push_back(monitor_info(monitor));
    g_object_unref(monitor);
  }
  return list;
}

std::optional<MonitorInfo> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  // Only X11 names a primary monitor; elsewhere, or with none set, the answer is nullopt.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  GdkMonitor* monitor = gdk_x11_display_get_primary_monitor(display);
  if (!monitor) return std::nullopt;
  return monitor_info(monitor);
}

std::expected<Position, std::string> cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::unexpected("not supported on this platform");
  Display* x = gdk_x11_display_get_xdisplay(display);
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  // False when the pointer is on a screen other than the default root's; the coordinates are then
  // not used.
  if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask))
    return std::unexpected("the pointer is on another screen");
  return Position{root_x, root_y};
}

std::expected<void, std::string> toggle_maximize(Window& window) {
  gtk::GtkShellWindow* shell_window = native(window);
  if (!shell_window) return std::unexpected("the window was not made by this platform");
  GtkWindow* w = shell_window->native_window();
  // A window that may not be resized is left as it is, and that still counts as success.
  if (!gtk_window_get_resizable(w)) return {};
  if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
  else gtk_window_maximize(w);
  return {};
}

std::expected<void, std::string> toggle_devtools(Window& window) {
  gtk::GtkShellWindow* shell_window = native(window);
  if (!shell_window) return std::unexpected("the window was not made by this platform");
  WebKitWebView* webview = shell_window->native_webview();
  WebKitSettings* settings = webkit_web_view_get_settings(webview);
  // The inspector needs developer extras. They are turned on at first use and left on afterwards.
  if (!webkit_settings_get_enable_developer_extras(settings)) webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview);
  // An inspector that has its own web view is open, so the call closes it; otherwise the call
  // opens it.
  if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
  else webkit_web_inspector_show(inspector);
  return {};
}

}  // namespace shell::platform
