#pragma once
// Keeps a window's page alive across an unexpected end of its web process: a reload, or, when
// the page ends again soon after, an error page of the shell's own with a reload button.

#include "shell/platform/gtk/gtk_window.h"

namespace shell::platform::gtk {

void watch_web_process(GtkShellWindow& window);

}  // namespace shell::platform::gtk
