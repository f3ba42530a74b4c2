#pragma once
// How action events reach the pages: through the shell's event group, as the event
// "notification://action-performed", to the web views whose pages registered a listener.

#include <string>
#include <string_view>

#include "shell/app/app.h"

namespace shell::notification {

// The one listener kind that register_listener takes.
inline constexpr std::string_view kActionListener = "actionPerformed";
// The event that carries an action to the page.
inline constexpr std::string_view kActionEvent = "notification://action-performed";

// Delivers one action event to the live page of a web view; callable from any thread.
void emit_action_event(const AppHandle& app, const std::string& webview_label, const Json& payload);

}  // namespace shell::notification
