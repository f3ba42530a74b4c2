#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "shell/app/app.h"

namespace nerio {

// The start-up hook: starts the loopback asset server on a thread of its own, then
// opens the main window on http://localhost:<port>/start.
std::expected<void, std::string> setup_app(const shell::AppHandle& app, std::uint16_t port);

}  // namespace nerio
