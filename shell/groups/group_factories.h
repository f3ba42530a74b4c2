#pragma once
// One factory per built-in command group, each in its own file. A group that needs shared
// state places it under the managed state here.

#include <memory>

#include "shell/app/managed_state.h"
#include "shell/app/plugin.h"

namespace shell::groups {

std::unique_ptr<Plugin> path_group(ManagedState& state);
std::unique_ptr<Plugin> event_group(ManagedState& state);
std::unique_ptr<Plugin> window_group(ManagedState& state);
std::unique_ptr<Plugin> webview_group(ManagedState& state);
std::unique_ptr<Plugin> app_group(ManagedState& state);
std::unique_ptr<Plugin> resources_group(ManagedState& state);
std::unique_ptr<Plugin> image_group(ManagedState& state);
std::unique_ptr<Plugin> menu_group(ManagedState& state);
std::unique_ptr<Plugin> channel_group(ManagedState& state);

}  // namespace shell::groups
