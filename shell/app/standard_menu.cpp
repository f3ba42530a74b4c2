/*
 * Builds the fixed menu bar as platform menu descriptions, and gathers what the About panel shows.
 */
#include "shell/app/standard_menu.h"

namespace shell {

using platform::MenuAction;

// Only the application menu's title and its About, Hide and Quit items use product_name, so
// "Notes" gives "About Notes", "Hide Notes" and "Quit Notes". Close Window sits under both File
// and Window with the same action, and Help has no items.
std::vector<platform::Menu> standard_menu(const std::string& product_name) {
  return {
      {product_name,
       {{"About " + product_name, MenuAction::about},
        {"Services", MenuAction::services},
        {"Hide " + product_name, MenuAction::hide},
        {"Hide Others", MenuAction::hide_others},
        {"Quit " + product_name, MenuAction::quit}}},
      {"File", {{"Close Window", MenuAction::close_window}}},
      {"Edit",
       {{"Undo", MenuAction::undo},
        {"Redo", MenuAction::redo},
        {"Cut", MenuAction::cut},
        {"Copy", MenuAction::copy},
        {"Paste", MenuAction::paste},
        {"Select All", MenuAction::select_all}}},
      {"View", {{"Full Screen", MenuAction::fullscreen}}},
      {"Window",
       {{"Minimize", MenuAction::minimize},
        {"Maximize", MenuAction::maximize},
        {"Close Window", MenuAction::close_window}}},
      {"Help", {}},
  };
}

platform::AboutInfo about_info(const BuiltinConfig& config, const PackageDescription& package) {
  return {package.name, package.version.to_string(), config.bundle.publisher, config.bundle.copyright};
}

}  // namespace shell
