#include "shell/platform/gtk/gtk_window.h"

#include "shell/platform/gtk/gtk_downloads.h"
#include "shell/platform/gtk/gtk_focus.h"
#include "shell/platform/gtk/gtk_page_loads.h"
#include "shell/platform/gtk/gtk_web_process.h"

#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace shell::platform::gtk {
namespace {

constexpr const char* kWebViewKey = "shell-webview";

// GTK 4 names window icons only by theme name; on X11 the window manager reads the
// pixels from _NET_WM_ICON, which we set from the icon images directly, every size one after
// the other, so that the desktop picks the size it shows.
void set_x11_icon(GtkWindow* window, const std::vector<IconImage>& icons) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  std::vector<unsigned long> data;  // per size: width, height, then ARGB pixels as longs (the format's rule)
  for (const IconImage& icon : icons) {
    data.push_back(icon.width);
    data.push_back(icon.height);
    for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
      unsigned long r = icon.rgba[i], g = icon.rgba[i + 1], b = icon.rgba[i + 2], a = icon.rgba[i + 3];
      data.push_back((a << 24) | (r << 16) | (g << 8) | b);
    }
  }
  Atom net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
  XChangeProperty(display, gdk_x11_surface_get_xid(surface), net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// Nothing of the message's value outlives this handler: its text is copied out, and the
// reply is held by the window's script replies, which alone touch it later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
  auto* window = static_cast<GtkShellWindow*>(user_data);
  const WindowSpec& spec = window->spec();
  if (!spec.on_message || !jsc_value_is_string(value)) return TRUE;  // not ours: leave it unanswered
  char* text = jsc_value_to_string(value);
  PageMessage message{text, window->script_replies().hold(reply)};
  explicit_bzero(text, std::strlen(text));  // the text may carry a secret, such as a PIN
  g_free(text);
  spec.on_message(*window, std::move(message));
  return TRUE;
}

// --- Web view identity ---
// Pages built for this shell tell the desktop shell from mobile shells by the system web
// view's user agent (which names "Macintosh") and by no touch points (WebKitGTK reports
// none); the web view sends that user agent on every platform.
constexpr const char* kSystemWebViewUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

void identify_as_system_web_view(WebKitWebView* webview) {
  webkit_settings_set_user_agent(webkit_web_view_get_settings(webview), kSystemWebViewUserAgent);
}
// --- end of web view identity ---

}  // namespace

GtkShellWindow::GtkShellWindow(GtkWindow* window, WebKitWebView* webview, WindowSpec spec)
    : window_(GTK_WINDOW(g_object_ref(window))),
      webview_(WEBKIT_WEB_VIEW(g_object_ref(webview))),
      spec_(std::move(spec)),
      script_replies_(std::make_shared<ScriptReplies>()) {}

GtkShellWindow::~GtkShellWindow() { destroy_native(); }

void GtkShellWindow::destroy_native() {
  if (!window_) return;
  GtkWindow* window = std::exchange(window_, nullptr);
  WebKitWebView* webview = std::exchange(webview_, nullptr);
  g_signal_handlers_disconnect_by_data(window, this);
  // No message reaches a window that has gone, and no reply outlives its web view.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(webview), this);
  script_replies_->close();
  gtk_window_destroy(window);
  // The window goes first, its "destroy" handlers still seeing a live web view.
  g_object_unref(window);
  g_object_unref(webview);
}

std::string GtkShellWindow::current_url() const {
  if (!webview_) return "";
  const char* uri = webkit_web_view_get_uri(webview_);
  return uri ? uri : "";
}

void GtkShellWindow::evaluate_in_bridge_world(const std::string& script) {
  if (!webview_) return;
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()),
                                      spec_.bridge_world.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void GtkShellWindow::call_async_function(const std::string& body, bool in_bridge_world, ScriptResult done) {
  if (!webview_) return done(std::unexpected("the web view is gone"));
  auto* boxed = new ScriptResult(std::move(done));
  webkit_web_view_call_async_javascript_function(
      webview_, body.c_str(), static_cast<gssize>(body.size()), nullptr,
      in_bridge_world ? spec_.bridge_world.c_str() : nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptResult> callback(static_cast<ScriptResult*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string message = error ? error->message : "script failed";
          if (error) g_error_free(error);
          (*callback)(std::unexpected(message));
          return;
        }
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        std::string text = json ? json : "null";
        g_free(json);
        g_object_unref(value);
        (*callback)(text);
      },
      boxed);
}

WebKitWebView* webview_of(GtkWindow* window) {
  return static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), kWebViewKey));
}

std::expected<std::shared_ptr<GtkShellWindow>, std::string> create_window(GtkApplication* app, GMenuModel* menu_bar,
                                                                          WebKitNetworkSession* session, WindowSpec spec) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const StartupScript& s : spec.startup_scripts) {
    WebKitUserScript* script =
        s.in_bridge_world
            ? webkit_user_script_new_for_world(s.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, spec.bridge_world.c_str(),
                                               nullptr, nullptr)
            : webkit_user_script_new(s.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  if (!spec.message_handler.empty() &&
      !webkit_user_content_manager_register_script_message_handler_with_reply(content, spec.message_handler.c_str(),
                                                                               spec.bridge_world.c_str())) {
    g_object_unref(content);
    return std::unexpected("cannot register the script message handler");
  }

  GtkWidget* webview = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "network-session",
                                                session ? session : webkit_network_session_get_default(), nullptr));
  g_object_unref(content);
  identify_as_system_web_view(WEBKIT_WEB_VIEW(webview));
  police_downloads(WEBKIT_WEB_VIEW(webview), spec.own_page);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_application(GTK_WINDOW(window), app);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  g_object_set_data(G_OBJECT(window), kWebViewKey, webview);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  int menu_height = 0;
  if (menu_bar) {
    GtkWidget* bar = gtk_popover_menu_bar_new_from_model(menu_bar);
    gtk_box_append(GTK_BOX(box), bar);
  }
  gtk_widget_set_hexpand(webview, TRUE);
  gtk_widget_set_vexpand(webview, TRUE);
  gtk_box_append(GTK_BOX(box), webview);
  gtk_window_set_child(GTK_WINDOW(window), box);
  if (menu_bar) {
    // The inner size is the web view's: the menu bar sits above it inside the window.
    int minimum = 0, natural = 0;
    gtk_widget_measure(gtk_widget_get_first_child(box), GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
    menu_height = natural;
  }
  if (spec.min_inner_width && spec.min_inner_height)
    gtk_widget_set_size_request(webview, static_cast<int>(std::lround(*spec.min_inner_width)),
                                static_cast<int>(std::lround(*spec.min_inner_height)));
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(spec.inner_width)),
                              static_cast<int>(std::lround(spec.inner_height)) + menu_height);

  auto shell_window = std::make_shared<GtkShellWindow>(GTK_WINDOW(window), WEBKIT_WEB_VIEW(webview), std::move(spec));
  g_signal_connect(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(webview)),
                   ("script-message-with-reply-received::" + shell_window->spec().message_handler).c_str(),
                   G_CALLBACK(on_script_message), shell_window.get());
  // Page loads: which document a message comes from, and when a page's calls are void.
  watch_page_loads(*shell_window);
  // A page whose web process ends unexpectedly is loaded again, not left blank.
  watch_web_process(*shell_window);
  if (shell_window->spec().icon) {
    auto* icons = new std::vector<IconImage>{*shell_window->spec().icon};
    icons->insert(icons->end(), shell_window->spec().larger_icons.begin(), shell_window->spec().larger_icons.end());
    g_signal_connect_data(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer icons) {
                            set_x11_icon(GTK_WINDOW(w), *static_cast<std::vector<IconImage>*>(icons));
                          }),
                          icons, +[](gpointer icons, GClosure*) { delete static_cast<std::vector<IconImage>*>(icons); },
                          GConnectFlags(0));
  }
  // Focus and blur of the toplevel.
  watch_focus(GTK_WINDOW(window), shell_window->spec().on_focus_changed);

  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkShellWindow*>(self)->destroy_native();
                   }), shell_window.get());
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview), shell_window->spec().url.c_str());
  gtk_window_present(GTK_WINDOW(window));
  return shell_window;
}

}  // namespace shell::platform::gtk
