#pragma once
// Follows the page loads of a window's web view and reports them to the window's
// on_page_load: each committed document, error pages, failed loads, and the end of the
// document when the web process goes or the window is destroyed.

#include "shell/platform/gtk/gtk_window.h"

namespace shell::platform::gtk {

void watch_page_loads(GtkShellWindow& window);

}  // namespace shell::platform::gtk
