/*
 * Turns platform positions, sizes and monitor descriptions into the JSON objects that the window
 * and web-view groups answer with, nesting position and size inside each monitor, and finds a
 * window by its web view's label.
 */
#include "shell/groups/window_json.h"

#include "shell/app/app_core.h"

namespace shell::groups {

Json to_json(const platform::Position& position) { return {{"x", position.x}, {"y", position.y}}; }

Json to_json(const platform::Size& size) { return {{"width", size.width}, {"height", size.height}}; }

Json to_json(const platform::MonitorInfo& monitor) {
  // A monitor without a name keeps its "name" key, set to null, so every monitor object has the
  // same keys.
  return {{"name", monitor.name ? Json(*monitor.name) : Json()},
          {"size", to_json(monitor.area.size)},
          {"position", to_json(monitor.area.position)},
          {"workArea", {{"position", to_json(monitor.work_area.position)}, {"size", to_json(monitor.work_area.size)}}},
          {"scaleFactor", monitor.scale_factor}};
}

Json to_json(const std::optional<platform::MonitorInfo>& monitor) { return monitor ? to_json(*monitor) : Json(); }

std::shared_ptr<platform::Window> window_of_webview(const AppHandle& app, std::string_view webview_label) {
  // A linear scan in which the first window whose web view matches wins.
  for (const auto& w : app.core().windows)
    if (w->webview().label() == webview_label) return w;
  return nullptr;
}

std::string no_window_text(std::string_view label) { return "window not found: " + std::string(label); }
std::string no_webview_text(std::string_view label) { return "webview not found: " + std::string(label); }

}  // namespace shell::groups
