#pragma once
// The menus that pages build, as resources: a menu (a menu bar or a pop-up's content),
// submenus, items, check items, icon items and predefined items, each held by the page
// that made it. A container holds its items by shared pointer, so an item stays in its
// menus when the page closes its own id for it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/resource_table.h"
#include "shell/groups/image_resource.h"
#include "shell/platform/page_menu.h"

namespace shell::groups {

class MenuNode : public Resource {
 public:
  enum class Kind { menu, submenu, item, check, icon, predefined };

  Kind kind = Kind::item;
  std::uint64_t key = 0;   // the shell's own number for it, reported back on activation
  ResourceTable::Id rid = 0;
  PageRef owner;
  std::string id;          // the page's name for it, sent with its activations
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;          // as the page wrote it
  std::optional<platform::Accelerator> shortcut;   // parsed
  std::shared_ptr<ImageResource> icon;
  bool separator = false;                          // predefined separator
  std::optional<platform::MenuAction> action;      // other predefined items
  std::vector<std::shared_ptr<MenuNode>> items;    // menus and submenus

  bool is_container() const { return kind == Kind::menu || kind == Kind::submenu; }
  // Whether `other` is this node or inside it, at any depth.
  bool holds(const MenuNode& other) const;
  // The first item with this id, at any depth, or nullptr.
  std::shared_ptr<MenuNode> find(std::string_view id) const;
  // The snapshot the platform shows: the items of this container.
  std::vector<platform::PageMenuEntry> entries() const;
  platform::PageMenuEntry entry() const;
};

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::string_view kind_name(MenuNode::Kind kind);
std::optional<MenuNode::Kind> kind_from_name(std::string_view name);

// "CmdOrCtrl+Shift+N" and the like: modifiers (CmdOrCtrl, CommandOrControl, Ctrl, Control,
// Cmd, Command, Super, Meta, Alt, Option, AltGr, Shift) and one key, joined by "+".
std::expected<platform::Accelerator, std::string> parse_accelerator(std::string_view text);

// A predefined item by its name ("Copy", "Separator", "Quit", ...), with its default text.
struct PredefinedItem {
  bool separator = false;
  std::optional<platform::MenuAction> action;
  std::string text;
};
std::expected<PredefinedItem, std::string> predefined_item(std::string_view name, std::string_view product_name);

}  // namespace shell::groups
