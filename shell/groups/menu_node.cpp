/*
 * Keeps the graph of menu nodes that pages build, where one item may appear in several containers
 * and more than once in one. Each node owns its items through shared pointers and keeps raw back
 * pointers to its containers, one per appearance, together with cached counts of the entries it
 * shows and the menu levels below it. insert checks for cycles and limits against those counts
 * before it changes anything, then writes the grown counts upward; erase_at and the destructor
 * undo the back pointers, and erase_at recounts. The file also turns nodes into platform menu
 * entries and reads kind names, accelerator texts and predefined item names.
 */
#include "shell/groups/menu_node.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace shell::groups {
namespace {

using platform::MenuAction;

// One table serves both kind_name and kind_from_name, so a kind's name reads back to the same
// kind.
constexpr std::array<std::pair<MenuNode::Kind, std::string_view>, 6> kKinds = {{
    {MenuNode::Kind::menu, "Menu"},
    {MenuNode::Kind::submenu, "Submenu"},
    {MenuNode::Kind::item, "MenuItem"},
    {MenuNode::Kind::check, "Check"},
    {MenuNode::Kind::icon, "Icon"},
    {MenuNode::Kind::predefined, "Predefined"},
}};

// Characters go through unsigned char because std::tolower is undefined for negative char values
// other than EOF.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The key names a shortcut may use besides one letter, digit or punctuation character.
std::optional<std::string> key_name(std::string_view token) {
  static constexpr std::array<std::string_view, 15> names = {"Enter", "Escape", "Space", "Tab", "Backspace",
                                                             "Delete", "Insert", "Home", "End", "PageUp",
                                                             "PageDown", "Up", "Down", "Left", "Right"};
  // Names match without regard to case and come back in the spelling of the table: "pageup" gives
  // "PageUp".
  const std::string wanted = lower(token);
  for (std::string_view name : names)
    if (lower(name) == wanted) return std::string(name);
  if (wanted == "return") return "Enter";
  if (wanted == "esc") return "Escape";
  if (wanted == "plus") return "+";
  // "f5" gives "F5". Any non-digit sets n to -100, and with at most two characters after the f it
  // stays negative: "fx1" gives -999. So "f0", "f25" and "fx" are all refused.
  if (wanted.size() >= 2 && wanted.size() <= 3 && wanted[0] == 'f') {
    int n = 0;
    for (char c : wanted.substr(1)) n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : -100;
    if (n >= 1 && n <= 24) {
      std::string name(1, 'F');  // built by appending: g++ 12 warns falsely on "F" + string
      name += std::to_string(n);
      return name;
    }
  }
  // A single printable character is lowercased, so "S" and "s" name the same key. "F" alone also
  // lands here and gives "f", because the F-key branch needs at least two characters.
  if (token.size() == 1 && std::isgraph(static_cast<unsigned char>(token[0])))
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(token[0]))));
  return std::nullopt;
}

}  // namespace

// items_ holds one entry per appearance and insert pushes one back pointer per appearance. Each
// turn of the loop therefore erases one matching pointer, so an item held twice loses both.
MenuNode::~MenuNode() {
  for (const auto& item : items_) item->containers_.erase(std::ranges::find(item->containers_, this));
}

// Iterative depth-first walk whose stack holds (node, index of the next container to follow). seen
// keeps each node to one place in the order even when several paths reach it. links counts every
// container link followed, including links to nodes already seen, so shared ancestry can still
// exhaust the limit. Example: X in submenu S and S in menu M give M, S, X, reversed to X, S, M.
std::optional<std::vector<MenuNode*>> MenuNode::self_and_above() const {
  // Depth first along the containers, each node written once all the menus above it are:
  // read backwards, every node comes before the menus that hold it.
  std::vector<MenuNode*> order;
  std::unordered_set<const MenuNode*> seen{this};
  std::vector<std::pair<MenuNode*, std::size_t>> stack{{const_cast<MenuNode*>(this), 0}};
  std::size_t links = 0;
  while (!stack.empty()) {
    auto [node, next] = stack.back();
    if (next < node->containers_.size()) {
      if (++links > kMaxMenuLinksAbove) return std::nullopt;
      ++stack.back().second;
      MenuNode* above = node->containers_[next];
      if (seen.insert(above).second) stack.emplace_back(above, 0);
    } else {
      order.push_back(node);
      stack.pop_back();
    }
  }
  std::ranges::reverse(order);
  return order;
}

// Counts run from this node upward. Items that are also in order were counted earlier in this
// pass, so their new counts are used; other items keep their cached counts. Results are written
// only after all nodes are counted. Example: a submenu with two plain items counts 1 + 1 + 1 = 3
// entries and 0 levels below, and a menu holding it counts 4 entries and 1 level.
void MenuNode::recount(const std::vector<MenuNode*>& order) {
  std::unordered_map<const MenuNode*, Count> counted;
  for (MenuNode* node : order) {
    Count count{1, 0};
    for (const auto& item : node->items_) {
      auto again = counted.find(item.get());
      const Count was = again != counted.end() ? again->second : Count{item->entries_shown_, item->levels_below_};
      count.entries += was.entries;
      count.levels_below = std::max(count.levels_below, item->is_container() ? 1 + was.levels_below : 0);
    }
    counted.emplace(node, count);
  }
  for (MenuNode* node : order) {
    node->entries_shown_ = counted.at(node).entries;
    node->levels_below_ = counted.at(node).levels_below;
  }
}

// Nothing is written here, so the caller can refuse without undoing anything. Example: this node
// shows 4 entries and gains 2, so it shows 6. A menu that holds it twice and shows 9 entries gains
// 2 per appearance and shows 13, because containers_ lists that menu twice.
std::expected<std::unordered_map<MenuNode*, MenuNode::Count>, std::string> MenuNode::grown(
    const std::vector<MenuNode*>& order, Count added) {
  // Each menu gains what each of its items gained, once for every appearance of the item;
  // every menu comes after its items in `order`, so its own gain is whole when it is read.
  std::unordered_map<MenuNode*, Count> counts;
  counts.emplace(order.front(), Count{order.front()->entries_shown_ + added.entries,
                                      std::max(order.front()->levels_below_, added.levels_below)});
  for (MenuNode* node : order) {
    const Count now = counts.at(node);
    if (now.entries > kMaxMenuEntries)
      return std::unexpected("the menu would show more than " + std::to_string(kMaxMenuEntries) +
                             " entries (each appearance of an item counts)");
    if (1 + now.levels_below > kMaxMenuLevels)
      return std::unexpected("the menu would nest more than " + std::to_string(kMaxMenuLevels) + " levels of menus");
    for (MenuNode* above : node->containers_) {
      Count& count = counts.try_emplace(above, Count{above->entries_shown_, above->levels_below_}).first->second;
      count.entries += now.entries - node->entries_shown_;
      count.levels_below = std::max(count.levels_below, 1 + now.levels_below);
    }
  }
  return counts;
}

// Every check runs before the first change, so a refused batch leaves the graph and every count as
// they were. The caller keeps at within 0 to the current item count.
std::expected<void, std::string> MenuNode::insert(std::size_t at, const Items& items) {
  const auto order = self_and_above();
  if (!order)
    return std::unexpected("the menu is inside too many menus (more than " + std::to_string(kMaxMenuLinksAbove) +
                           " links above it) to take more items");
  // An item that is this menu or holds it would make the menu hold itself.
  const std::unordered_set<const MenuNode*> above(order->begin(), order->end());
  // places starts at each item's present number of appearances and counts repeats within the batch
  // too. An item already in 2 menus and listed twice in the batch counts 4.
  std::unordered_map<const MenuNode*, std::size_t> places;
  Count added{0, 0};
  for (const auto& item : items) {
    // above includes this node itself, so a menu cannot take itself as an item, nor any menu that
    // holds it.
    if (above.contains(item.get())) return std::unexpected("a submenu cannot be an item of itself");
    auto count = places.try_emplace(item.get(), item->containers_.size()).first;
    if (++count->second > kMaxMenuPlaces)
      return std::unexpected("an item may be in at most " + std::to_string(kMaxMenuPlaces) +
                             " places in menus (each repeat counted)");
    added.entries += item->entries_shown_;
    added.levels_below = std::max(added.levels_below, item->levels());
    if (added.entries > kMaxMenuEntries)  // checked on the way: the sum stays small
      return std::unexpected("the menu would show more than " + std::to_string(kMaxMenuEntries) +
                             " entries (each appearance of an item counts)");
  }
  auto counts = grown(*order, added);
  if (!counts) return std::unexpected(counts.error());
  // The items and back pointers go in only after grown has succeeded, and then the counts it
  // computed are stored.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
  for (const auto& item : items) item->containers_.push_back(this);
  for (auto& [node, count] : *counts) {
    node->entries_shown_ = count.entries;
    node->levels_below_ = count.levels_below;
  }
  return {};
}

// The caller keeps at below the item count. Only the first back pointer to this node is removed,
// since the item may still appear elsewhere in this same menu.
std::shared_ptr<MenuNode> MenuNode::erase_at(std::size_t at) {
  std::shared_ptr<MenuNode> item = items_[at];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  item->containers_.erase(std::ranges::find(item->containers_, this));
  // Menus above too many links keep their counts, which can only be too high: they take
  // no more items anyway.
  if (auto order = self_and_above()) recount(*order);
  return item;
}

// Reads only the cached counts, so showing a large menu costs no walk of the tree.
std::expected<void, std::string> MenuNode::within_limits() const {
  if (entries_shown_ > kMaxMenuEntries)
    return std::unexpected("the menu shows more than " + std::to_string(kMaxMenuEntries) + " entries");
  if (levels() > kMaxMenuLevels)
    return std::unexpected("the menu nests more than " + std::to_string(kMaxMenuLevels) + " levels of menus");
  return {};
}

// When the walk gives up, the answer is yes. Callers then show a menu again that may not need it,
// rather than leaving a shown menu stale.
bool MenuNode::is_in(const MenuNode& root) const {
  const auto above = self_and_above();
  return !above || std::ranges::find(*above, &root) != above->end();  // too many: say yes
}

// Searches depth first in item order and returns the first match, so duplicate ids resolve to the
// earliest. The node itself is never matched, only what lies below it.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view wanted) const {
  for (const auto& item : items_) {
    if (item->id == wanted) return item;
    if (auto inner = item->find(wanted)) return inner;
  }
  return nullptr;
}

// The entry carries no children. changed sends this to the platform to update one entry in place.
// key is what an activation reports back. Menu and Submenu both map to a submenu entry, and Icon
// to a plain item with its icon set.
platform::PageMenuEntry MenuNode::own_entry() const {
  using Entry = platform::PageMenuEntry;
  Entry e;
  e.key = key;
  e.text = text;
  e.enabled = enabled;
  switch (kind) {
    case Kind::menu:
    case Kind::submenu: e.kind = Entry::Kind::submenu; break;
    case Kind::check:
      e.kind = Entry::Kind::check;
      e.checked = checked;
      break;
    case Kind::predefined:
      e.kind = separator ? Entry::Kind::separator : Entry::Kind::standard;
      e.action = action;
      break;
    case Kind::item:
    case Kind::icon: e.kind = Entry::Kind::item; break;
  }
  e.accelerator = shortcut;
  e.icon = icon;
  return e;
}

// Recursive, so the whole subtree is copied each time. An item in several places appears once for
// each place.
platform::PageMenuEntry MenuNode::entry() const {
  platform::PageMenuEntry e = own_entry();
  if (is_container()) e.children = entries();
  return e;
}

std::vector<platform::PageMenuEntry> MenuNode::entries() const {
  std::vector<platform::PageMenuEntry> list;
  list.reserve(items_.size());
  for (const auto& item : items_) list.push_back(item->entry());
  return list;
}

std::string_view kind_name(MenuNode::Kind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return "";
}

std::optional<MenuNode::Kind> kind_from_name(std::string_view name) {
  for (const auto& [k, n] : kKinds)
    if (n == name) return k;
  return std::nullopt;
}

// Splits on "+": the last token is the key and the earlier ones are modifiers, read without regard
// to case; a repeated modifier is accepted. "CmdOrCtrl+Shift+S" sets control and shift with key
// "s". "Ctrl+" ends in an empty token and is refused with "no key", as is an empty text.
std::expected<platform::Accelerator, std::string> parse_accelerator(std::string_view text) {
  const auto invalid = [&](const std::string& why) { return std::unexpected("invalid accelerator `" + std::string(text) + "`: " + why); };
  platform::Accelerator a;
  std::vector<std::string_view> tokens;
  for (std::size_t start = 0;;) {
    std::size_t plus = text.find('+', start);
    // "Ctrl++" ends in the "+" key itself.
    if (plus == text.size() - 1 && plus == start) plus = std::string_view::npos;
    tokens.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string m = lower(tokens[i]);
    // CmdOrCtrl sets control here, and only the Cmd, Command, Super and Meta spellings set super.
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") a.control = true;
    else if (m == "cmd" || m == "command" || m == "super" || m == "meta") a.super = true;
    else if (m == "alt" || m == "option" || m == "altgr") a.alt = true;
    else if (m == "shift") a.shift = true;
    else return invalid("unknown modifier `" + std::string(tokens[i]) + "`");
  }
  auto key = key_name(tokens.back());
  if (!key) return invalid(tokens.back().empty() ? "no key" : "unknown key `" + std::string(tokens.back()) + "`");
  a.key = *key;
  return a;
}

// texts lines up with actions by index. A text that ends in a space gets the product name
// appended: with product P, "Quit" gives "Quit P". Separator and Services sit outside the tables;
// a separator has no action and an empty text.
std::expected<PredefinedItem, std::string> predefined_item(std::string_view name, std::string_view product_name) {
  const std::string product(product_name);
  static const std::array<std::pair<std::string_view, MenuAction>, 14> actions = {{
      {"Copy", MenuAction::copy},          {"Cut", MenuAction::cut},
      {"Paste", MenuAction::paste},        {"SelectAll", MenuAction::select_all},
      {"Undo", MenuAction::undo},          {"Redo", MenuAction::redo},
      {"Minimize", MenuAction::minimize},  {"Maximize", MenuAction::maximize},
      {"Fullscreen", MenuAction::fullscreen}, {"CloseWindow", MenuAction::close_window},
      {"Quit", MenuAction::quit},          {"About", MenuAction::about},
      {"Hide", MenuAction::hide},          {"HideOthers", MenuAction::hide_others},
  }};
  static const std::array<std::pair<std::string_view, std::string_view>, 14> texts = {{
      {"Copy", "Copy"},         {"Cut", "Cut"},           {"Paste", "Paste"},           {"SelectAll", "Select All"},
      {"Undo", "Undo"},         {"Redo", "Redo"},         {"Minimize", "Minimize"},     {"Maximize", "Maximize"},
      {"Fullscreen", "Full Screen"}, {"CloseWindow", "Close Window"}, {"Quit", "Quit "}, {"About", "About "},
      {"Hide", "Hide "},        {"HideOthers", "Hide Others"},
  }};
  if (name == "Separator") return PredefinedItem{true, std::nullopt, ""};
  if (name == "Services") return PredefinedItem{false, MenuAction::services, "Services"};
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (actions[i].first != name) continue;
    std::string text(texts[i].second);
    if (text.ends_with(' ')) text += product;
    return PredefinedItem{false, actions[i].second, text};
  }
  return std::unexpected("unknown predefined item `" + std::string(name) +
                         "`; expected one of Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, "
                         "Fullscreen, CloseWindow, Quit, About, Hide, HideOthers, Services");
}

}  // namespace shell::groups
