#pragma once
// The shell's built-in command groups, in the order they are registered.

#include <memory>
#include <vector>

#include "shell/app/managed_state.h"
#include "shell/app/plugin.h"

namespace shell::groups {

// path, event, window, webview, app, resources, image, menu, then the channel-data group,
// whose queue is placed under the managed state.
std::vector<std::unique_ptr<Plugin>> builtin_groups(ManagedState& state);

}  // namespace shell::groups
