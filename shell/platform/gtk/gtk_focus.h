#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace shell::platform::gtk {

// Reports when the toplevel gains or loses keyboard focus. The raw "is-active" state
// flickers (a menu popover opening takes it away for a moment, and a window manager may
// bounce it while it re-stacks), so a change is reported only once it has held for a
// short settling time, and only when it differs from the last one reported.
void watch_focus(GtkWindow* window, std::function<void(bool focused)> changed);

}  // namespace shell::platform::gtk
