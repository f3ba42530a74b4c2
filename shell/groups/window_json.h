#pragma once
// The JSON forms in which the window and web-view groups answer: positions {x, y} and
// sizes {width, height} in physical pixels, monitors with their areas and scale factor.

#include <string>
#include <string_view>

#include "shell/app/command.h"
#include "shell/platform/window_info.h"

namespace shell {
class AppHandle;
}

namespace shell::groups {

Json to_json(const platform::Position& position);
Json to_json(const platform::Size& size);
Json to_json(const platform::MonitorInfo& monitor);
Json to_json(const std::optional<platform::MonitorInfo>& monitor);  // null when there is none

// The window whose web view has this label, or nullptr; main thread only.
std::shared_ptr<platform::Window> window_of_webview(const AppHandle& app, std::string_view webview_label);

// The rejection texts for a window or web view that does not exist.
std::string no_window_text(std::string_view label);
std::string no_webview_text(std::string_view label);

}  // namespace shell::groups
