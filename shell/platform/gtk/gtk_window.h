#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <expected>
#include <memory>
#include <string>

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

  GtkWindow* native_window() const { return window_; }
  WebKitWebView* native_webview() const { return webview_; }
  const WindowSpec& spec() const { return spec_; }

 private:
  GtkWindow* window_;        // owned by GTK once presented; we keep a reference
  WebKitWebView* webview_;   // owned by the window; we keep a reference
  WindowSpec spec_;
};

std::expected<std::shared_ptr<GtkShellWindow>, std::string> create_window(GtkApplication* app, GMenuModel* menu_bar,
                                                                          WindowSpec spec);

// The web view of a window this backend made, or nullptr.
WebKitWebView* webview_of(GtkWindow* window);

}  // namespace shell::platform::gtk
