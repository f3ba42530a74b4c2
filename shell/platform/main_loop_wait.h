#pragma once
// Letting the main loop run for a while from inside a callback of its own, for work that
// must reach the pages before the application goes on (its last events).

#include <chrono>

namespace shell::platform {

// Runs the main loop's pending work, and what arrives meanwhile, for this long; main
// thread only.
void run_main_loop_for(std::chrono::milliseconds duration);

}  // namespace shell::platform
