#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <expected>
#include <memory>
#include <string>

#include "shell/platform/gtk/gtk_script_replies.h"
#include "shell/platform/platform.h"

namespace shell::platform::gtk {

// A native window holding the menu bar (when there is one) above one web view.
class GtkShellWindow final : public Window, public WebView {
 public:
  GtkShellWindow(GtkWindow* window, WebKitWebView* webview, WindowSpec spec);
  ~GtkShellWindow() override;

  const std::string& label() const override { return spec_.label; }
  WebView& webview() override { return *this; }
  std::string current_url() const override;
  void evaluate_in_bridge_world(const std::string& script) override;
  void call_async_function(const std::string& body, bool in_bridge_world, ScriptResult done) override;

  // Both null once the native window is destroyed.
  GtkWindow* native_window() const { return window_; }
  WebKitWebView* native_webview() const { return webview_; }
  const WindowSpec& spec() const { return spec_; }
  // The replies its page loads still wait for; main thread only.
  ScriptReplies& script_replies() { return *script_replies_; }

  // --- The end of the window ---
  // Destroys the native window, if it still exists, and lets go of it and its web view, so
  // that the web view and its network session are freed and the web engine writes out their
  // storage. Called when the window is destroyed (by the user closing it too).
  void destroy_native();

 private:
  GtkWindow* window_;        // owned by GTK once presented; we keep a reference until it is destroyed
  WebKitWebView* webview_;   // owned by the window; we keep a reference until it is destroyed
  WindowSpec spec_;
  std::shared_ptr<ScriptReplies> script_replies_;
};

// The web view keeps its website data in `session` (nullptr: the engine's default session).
std::expected<std::shared_ptr<GtkShellWindow>, std::string> create_window(GtkApplication* app, GMenuModel* menu_bar,
                                                                          WebKitNetworkSession* session, WindowSpec spec);

// The web view of a window this backend made, or nullptr.
WebKitWebView* webview_of(GtkWindow* window);

}  // namespace shell::platform::gtk
