#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/platform/platform.h"

namespace shell::platform::gtk {

// Whether GTK has an equivalent of a standard menu action.
bool supports(MenuAction action);

// The detailed name ("app.copy") of the application action behind a standard menu action,
// installed on the application (with its shortcut) when missing; nothing where GTK has
// no equivalent.
std::optional<std::string> standard_action(GtkApplication* app, MenuAction action);

// Builds the menu bar model with its actions on the application and returns the model,
// which every window shows above its web view.
GMenuModel* install_menu_bar(GtkApplication* app, const std::vector<Menu>& menus, const AboutInfo& about);

}  // namespace shell::platform::gtk
