#include "desktop/src/lib/setup_app.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "desktop/src/lib/loopback.h"
#include "desktop/src/lib/serve_assets.h"

namespace nerio {

std::expected<void, std::string> setup_app(const shell::AppHandle& app, std::uint16_t port) {
  // The server thread is detached: nothing joins or stops it. It keeps its copy of the
  // handle, and with it the asset lookup, until it ends. The window does not wait for it.
  try {
    std::thread([app, port] { serve_assets(app.asset_lookup(), port, &loopback_hold()); }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
  std::string address = "http://localhost:" + std::to_string(port) + "/start";
  auto window = shell::WindowBuilder(app, "main", address)
                    .title("Nerio")
                    .inner_size(1400.0, 900.0)
                    .min_inner_size(1024.0, 700.0)
                    .build();
  if (!window) return std::unexpected(window.error());
  return {};
}

}  // namespace nerio
