#pragma once
// What the shell reads about its windows, their web views and the screens, and the two
// window actions that pages may ask for. Sizes and positions are physical pixels: the
// screen's own pixels, the toolkit's logical pixels times the scale factor. Positions on
// the screen are measured from the top-left corner of the whole desktop.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform/platform.h"

namespace shell::platform {

struct Position {
  std::int32_t x = 0, y = 0;
};

struct Size {
  std::uint32_t width = 0, height = 0;
};

struct Rect {
  Position position;
  Size size;
  bool contains(Position p) const {
    return p.x >= position.x && p.y >= position.y && p.x < position.x + static_cast<std::int64_t>(size.width) &&
           p.y < position.y + static_cast<std::int64_t>(size.height);
  }
};

struct MonitorInfo {
  std::optional<std::string> name;  // the output's connector name, when the system gives one
  Rect area;                        // the whole monitor
  Rect work_area;                   // without the panels and docks of the desktop
  double scale_factor = 1;
};

enum class Theme { light, dark };

struct WindowFacts {
  Rect inner;            // the web view's area on the screen (a menu bar sits above it)
  Rect outer;            // the window with the window manager's frame
  Position webview;      // the web view's top-left corner within the window's own surface
  double scale_factor = 1;
  std::string title;
  Theme theme = Theme::light;
  bool focused = false;
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = false;
  bool resizable = false;
  bool closable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool enabled = false;
  bool always_on_top = false;
  std::optional<MonitorInfo> monitor;  // the monitor that holds most of the window
};

// Everything about one window, read now; an error when the window is not one that this
// backend made.
std::expected<WindowFacts, std::string> window_facts(Window& window);

// The monitors in the system's order; the primary one, when the system names one.
std::vector<MonitorInfo> monitors();
std::optional<MonitorInfo> primary_monitor();

// Where the pointer is on the desktop; an error where the system does not tell.
std::expected<Position, std::string> cursor_position();

// Maximises the window, or restores it when it is maximised; nothing for a window that
// cannot be resized.
std::expected<void, std::string> toggle_maximize(Window& window);

// Opens the web view's inspector, or closes it when it is open.
std::expected<void, std::string> toggle_devtools(Window& window);

}  // namespace shell::platform
