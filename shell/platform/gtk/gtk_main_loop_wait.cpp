/*
 * Spins the default main context for a fixed time, sleeping briefly whenever nothing is pending.
 */
#include <glib.h>

#include "shell/platform/main_loop_wait.h"

namespace shell::platform {

void run_main_loop_for(std::chrono::milliseconds duration) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(duration.count()) * 1000;
  while (g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
}

}  // namespace shell::platform
