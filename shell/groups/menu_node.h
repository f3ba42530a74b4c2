#pragma once
// The menus that pages build, as resources: a menu (a menu bar or a pop-up's content),
// submenus, items, check items, icon items and predefined items, each held by the page
// that made it. A container holds its items by shared pointer, so an item stays in its
// menus when the page closes its own id for it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/app/resource_table.h"
#include "shell/platform/page_menu.h"

namespace shell::groups {

// How large one menu tree may grow. A real menu bar has three or four levels and a few
// hundred entries; these bounds leave ample room for that and keep what a page can make
// the toolkit build, and recurse through, small: GTK builds a shown menu's widgets at once,
// and its work for many submenus in one menu grows faster than their number (2,000 empty
// submenus took 8.7 s on a loaded machine). Every change of a menu's items keeps every tree that holds it within both, and a
// menu is checked again when it is shown.
inline constexpr std::size_t kMaxMenuLevels = 16;     // nested menus, the outermost one counted
inline constexpr std::size_t kMaxMenuEntries = 1000;  // entries a tree shows, each appearance counted
// A change of a menu's items is checked against every menu above it. Bounding the menus an
// item is directly in (repeats counted), and the links above a menu that a change may
// walk, keeps a page from making one check walk all the menus it has made.
inline constexpr std::size_t kMaxMenuPlaces = 2000;
inline constexpr std::size_t kMaxMenuLinksAbove = 10'000;

class MenuNode : public Resource {
 public:
  enum class Kind { menu, submenu, item, check, icon, predefined };
  using Items = std::vector<std::shared_ptr<MenuNode>>;

  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode() override;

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
  // The icon's pixels, copied once from the page's image: every snapshot shares them, and
  // the menu keeps them whatever the page frees later.
  std::shared_ptr<const platform::RgbaImage> icon;
  bool separator = false;                          // predefined separator
  std::optional<platform::MenuAction> action;      // other predefined items

  bool is_container() const { return kind == Kind::menu || kind == Kind::submenu; }

  // The items of a menu or submenu. An item may appear in several menus and more than once
  // in one; each appearance counts towards the limits of every tree that holds it.
  const Items& items() const { return items_; }
  // Puts the items in at `at` (at most the item count), or refuses with the reason when an
  // item would hold this menu, or when a tree that holds this menu would pass a limit.
  std::expected<void, std::string> insert(std::size_t at, const Items& items);
  // Takes out the item at `at` (less than the item count) and answers it.
  std::shared_ptr<MenuNode> erase_at(std::size_t at);

  // The entries this node expands to, itself included, each appearance of an item counted.
  std::size_t entries_shown() const { return entries_shown_; }
  // Nested menus in this node, itself included: 0 for an item, 1 for a menu of items.
  std::size_t levels() const { return is_container() ? 1 + levels_below_ : 0; }
  // Refuses a tree that is past either limit, with the reason.
  std::expected<void, std::string> within_limits() const;
  // Whether this node is `root` or inside it, at any depth.
  bool is_in(const MenuNode& root) const;

  // The first item with this id, at any depth, or nullptr.
  std::shared_ptr<MenuNode> find(std::string_view id) const;
  // The snapshot the platform shows: the items of this container.
  std::vector<platform::PageMenuEntry> entries() const;
  // This node as one entry, with its items for a menu or submenu.
  platform::PageMenuEntry entry() const;
  // This node as one entry without its items: what an item's own change shows.
  platform::PageMenuEntry own_entry() const;

 private:
  // The menus this node is an item of, once per appearance.
  std::vector<MenuNode*> containers_;
  Items items_;
  std::size_t entries_shown_ = 1;
  std::size_t levels_below_ = 0;  // the most levels of any item

  struct Count {
    std::size_t entries, levels_below;
  };
  // This node and every menu above it, each once, every menu after the menus it holds;
  // nothing when more than kMaxMenuLinksAbove links lead up from it.
  std::optional<std::vector<MenuNode*>> self_and_above() const;
  // Counts again, after a removal from the first node of `order` (from self_and_above),
  // every node of it.
  static void recount(const std::vector<MenuNode*>& order);
  // The new counts of the nodes of `order` when its first node gains `added` (the entries
  // of new items and their most levels), or the reason when one would pass a limit.
  static std::expected<std::unordered_map<MenuNode*, Count>, std::string> grown(const std::vector<MenuNode*>& order,
                                                                                  Count added);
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
