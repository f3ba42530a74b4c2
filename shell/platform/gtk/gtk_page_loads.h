#pragma once
// Follows the page loads of a window's web view and reports them to the window's
// on_page_load: each committed document, error pages, failed loads, and the end of the
// document when the web process goes or the window is destroyed.

#include <string>

#include "shell/platform/gtk/gtk_window.h"

namespace shell::platform::gtk {

void watch_page_loads(GtkShellWindow& window);

// The next document committed at `uri` in this web view is an error page the shell shows
// (as WebKit's own for a failed load is): reported as error_page_committed, not as the
// address's own page.
void expect_error_page(WebKitWebView* webview, const std::string& uri);

}  // namespace shell::platform::gtk
