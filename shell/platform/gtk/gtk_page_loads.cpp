#include "shell/platform/gtk/gtk_page_loads.h"

#include <optional>
#include <string>

namespace shell::platform::gtk {
namespace {

struct LoadWatch {
  GtkShellWindow* window;
  // The address of a load that failed: WebKit shows its error page as a new load of
  // that same address, which must not count as that address's own page.
  std::optional<std::string> failed_uri;

  void report(PageLoadEvent event) {
    // The replies that a document which has gone still waited for go with it.
    if (event != PageLoadEvent::failed) window->script_replies().release_all();
    if (window->spec().on_page_load) window->spec().on_page_load(*window, event);
  }
};

std::string uri_of(WebKitWebView* webview) {
  const char* uri = webkit_web_view_get_uri(webview);
  return uri ? uri : "";
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<LoadWatch*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    if (watch->failed_uri && *watch->failed_uri != uri_of(webview)) watch->failed_uri.reset();
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    const bool error_page = watch->failed_uri && *watch->failed_uri == uri_of(webview);
    watch->failed_uri.reset();
    watch->report(error_page ? PageLoadEvent::error_page_committed : PageLoadEvent::committed);
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri, GError*, gpointer data) {
  auto* watch = static_cast<LoadWatch*>(data);
  watch->failed_uri = failing_uri ? failing_uri : "";
  if (event == WEBKIT_LOAD_COMMITTED) watch->report(PageLoadEvent::failed);
  return FALSE;  // WebKit shows its error page
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<LoadWatch*>(data)->report(PageLoadEvent::ended);
}

void on_window_destroyed(GtkWidget*, gpointer data) { static_cast<LoadWatch*>(data)->report(PageLoadEvent::ended); }

}  // namespace

void expect_error_page(WebKitWebView* webview, const std::string& uri) {
  if (auto* watch = static_cast<LoadWatch*>(g_object_get_data(G_OBJECT(webview), "shell-page-loads")))
    watch->failed_uri = uri;
}

void watch_page_loads(GtkShellWindow& window) {
  auto* watch = new LoadWatch{&window, std::nullopt};
  WebKitWebView* webview = window.native_webview();
  // The watch lives as long as the web view.
  g_object_set_data_full(G_OBJECT(webview), "shell-page-loads", watch,
                         +[](gpointer data) { delete static_cast<LoadWatch*>(data); });
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), watch);
  g_signal_connect(webview, "load-failed", G_CALLBACK(on_load_failed), watch);
  g_signal_connect(webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), watch);
  g_signal_connect(window.native_window(), "destroy", G_CALLBACK(on_window_destroyed), watch);
}

}  // namespace shell::platform::gtk
