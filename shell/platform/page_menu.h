#pragma once
// Menus that pages build: shown as a window's menu bar, as the application's menu bar on
// every window, or as a pop-up menu. The shell hands over a snapshot of the whole menu
// each time it changes; the platform reports the activation of an entry by its key.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform/image_decode.h"
#include "shell/platform/platform.h"
#include "shell/platform/window_info.h"

namespace shell::platform {

// A keyboard shortcut: modifiers and one key, named as the toolkit-neutral key names
// "a".."z", "0".."9", "F1".."F24", "Enter", "Escape", "Space", "Tab", "Backspace", "Delete",
// "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", or one
// punctuation character.
struct Accelerator {
  bool control = false, shift = false, alt = false, super = false;
  std::string key;
};

struct PageMenuEntry {
  enum class Kind { item, check, submenu, separator, standard };
  Kind kind = Kind::item;
  std::uint64_t key = 0;  // reported on activation
  std::string text;
  bool enabled = true;
  bool checked = false;                   // check items
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const RgbaImage> icon;  // shared by every snapshot of the entry
  std::optional<MenuAction> action;       // standard items; left out where the platform has none
  std::vector<PageMenuEntry> children;    // submenus
};

using MenuActivated = std::function<void(std::uint64_t key)>;

// What changed of one entry: its state (enabled, check mark), which the toolkit shows
// through the entry's action alone, or its face (text, shortcut, icon), which replaces the
// entry where it appears.
enum class EntryChange { state, face };

// The entries (normally submenus) become the window's menu bar, replacing the one it had.
std::expected<void, std::string> set_window_menu(Window& window, const std::vector<PageMenuEntry>& bar,
                                                 MenuActivated on_activate);
// The same for every window of the application.
std::expected<void, std::string> set_app_menu(const std::vector<std::shared_ptr<Window>>& windows,
                                              const std::vector<PageMenuEntry>& bar, MenuActivated on_activate);
// Shows the change of one entry's own attributes (its children are not read) wherever the
// window's menu bar shows it, with work in proportion to its appearances there, not to the
// size of the menu; nothing when the bar does not show it. False when the entry appears so
// often that showing the whole bar anew costs less: the caller does that then.
bool update_menu_entry(Window& window, const PageMenuEntry& entry, EntryChange change);

// What the platform has done for page menus since the start: toolkit menu entries made
// (for menu bars and pop-ups) and entries replaced by updates.
struct PageMenuWork {
  std::uint64_t entries_made = 0;
  std::uint64_t entries_replaced = 0;
};
PageMenuWork page_menu_work();

// Opens the entries as a pop-up menu over the window's web view, at a point in the web
// view's logical pixels, or at the pointer.
std::expected<void, std::string> popup_menu(Window& window, const std::vector<PageMenuEntry>& entries,
                                            std::optional<Position> at, MenuActivated on_activate);

}  // namespace shell::platform
