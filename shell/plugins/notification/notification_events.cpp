/*
 * Hands one action event to a single web view through the shell's event group, under kActionEvent.
 */
#include "shell/plugins/notification/notification_events.h"

#include "shell/groups/events.h"

namespace shell::notification {

void emit_action_event(const AppHandle& app, const std::string& webview_label, const Json& payload) {
  emit_event(app, EventTarget::webview(webview_label), kActionEvent, payload);
}

}  // namespace shell::notification
