/*
 * Builds the built-in command groups in a fixed order, all from one managed state; the event group
 * must come before the app group, because app_group reads the EventListeners that event_group
 * places there.
 */
#include "shell/groups/builtin_groups.h"

#include "shell/groups/group_factories.h"

namespace shell::groups {

std::vector<std::unique_ptr<Plugin>> builtin_groups(ManagedState& state) {
  std::vector<std::unique_ptr<Plugin>> groups;
  groups.push_back(path_group(state));
  groups.push_back(event_group(state));
  groups.push_back(window_group(state));
  groups.push_back(webview_group(state));
  groups.push_back(app_group(state));
  groups.push_back(resources_group(state));
  groups.push_back(image_group(state));
  groups.push_back(menu_group(state));
  groups.push_back(channel_group(state));
  return groups;
}

}  // namespace shell::groups
