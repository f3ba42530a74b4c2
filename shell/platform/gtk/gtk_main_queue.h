#pragma once
// Work queued for the main loop from any thread.
//
// GLib's g_main_context_invoke runs the work at once, on the calling thread, whenever that
// thread can acquire the default main context; any thread can while the application's loop
// is not running (before it starts, and after it has ended). Work that must run on the main
// thread (anything that touches GTK or WebKit) is queued with this instead, and so is the
// end of its captures: the work is destroyed where it ran.

#include <functional>

namespace shell::platform::gtk {

// Queues `work` on the default main context; it runs, and is destroyed, on the thread that
// runs that context's loop. Work queued after the loop's last run is never run or destroyed.
void queue_on_main_loop(std::function<void()> work);

}  // namespace shell::platform::gtk
