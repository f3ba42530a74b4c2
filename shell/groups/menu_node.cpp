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

constexpr std::array<std::pair<MenuNode::Kind, std::string_view>, 6> kKinds = {{
    {MenuNode::Kind::menu, "Menu"},
    {MenuNode::Kind::submenu, "Submenu"},
    {MenuNode::Kind::item, "MenuItem"},
    {MenuNode::Kind::check, "Check"},
    {MenuNode::Kind::icon, "Icon"},
    {MenuNode::Kind::predefined, "Predefined"},
}};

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
  const std::string wanted = lower(token);
  for (std::string_view name : names)
    if (lower(name) == wanted) return std::string(name);
  if (wanted == "return") return "Enter";
  if (wanted == "esc") return "Escape";
  if (wanted == "plus") return "+";
  if (wanted.size() >= 2 && wanted.size() <= 3 && wanted[0] == 'f') {
    int n = 0;
    for (char c : wanted.substr(1)) n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : -100;
    if (n >= 1 && n <= 24) {
      std::string name(1, 'F');  // built by appending: g++ 12 warns falsely on "F" + string
      name += std::to_string(n);
      return name;
    }
  }
  if (token.size() == 1 && std::isgraph(static_cast<unsigned char>(token[0])))
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(token[0]))));
  return std::nullopt;
}

}  // namespace

MenuNode::~MenuNode() {
  for (const auto& item : items_) item->containers_.erase(std::ranges::find(item->containers_, this));
}

std::vector<MenuNode*> MenuNode::self_and_above() const {
  // Depth first along the containers, each node written once all the menus above it are:
  // read backwards, every node comes before the menus that hold it.
  std::vector<MenuNode*> order;
  std::unordered_set<const MenuNode*> seen{this};
  std::vector<std::pair<MenuNode*, std::size_t>> stack{{const_cast<MenuNode*>(this), 0}};
  while (!stack.empty()) {
    auto [node, next] = stack.back();
    if (next < node->containers_.size()) {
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

std::expected<void, std::string> MenuNode::recount(const std::vector<MenuNode*>& order, bool check) {
  struct Count {
    std::size_t entries, levels_below;
  };
  std::unordered_map<const MenuNode*, Count> counted;
  for (MenuNode* node : order) {
    Count count{1, 0};
    for (const auto& item : node->items_) {
      auto again = counted.find(item.get());
      const bool fresh = again != counted.end();
      count.entries += fresh ? again->second.entries : item->entries_shown_;
      const std::size_t levels = !item->is_container() ? 0 : 1 + (fresh ? again->second.levels_below : item->levels_below_);
      count.levels_below = std::max(count.levels_below, levels);
    }
    if (check && count.entries > kMaxMenuEntries)
      return std::unexpected("the menu would show more than " + std::to_string(kMaxMenuEntries) +
                             " entries (each appearance of an item counts)");
    if (check && node->is_container() && 1 + count.levels_below > kMaxMenuLevels)
      return std::unexpected("the menu would nest more than " + std::to_string(kMaxMenuLevels) + " levels of menus");
    counted.emplace(node, count);
  }
  for (MenuNode* node : order) {
    node->entries_shown_ = counted.at(node).entries;
    node->levels_below_ = counted.at(node).levels_below;
  }
  return {};
}

std::expected<void, std::string> MenuNode::insert(std::size_t at, const Items& items) {
  const std::vector<MenuNode*> order = self_and_above();
  // An item that is this menu or holds it would make the menu hold itself.
  const std::unordered_set<const MenuNode*> above(order.begin(), order.end());
  for (const auto& item : items)
    if (above.contains(item.get())) return std::unexpected("a submenu cannot be an item of itself");
  const auto first = items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
  if (auto counted = recount(order, true); !counted) {
    items_.erase(first, first + static_cast<std::ptrdiff_t>(items.size()));
    return counted;
  }
  for (const auto& item : items) item->containers_.push_back(this);
  return {};
}

std::shared_ptr<MenuNode> MenuNode::erase_at(std::size_t at) {
  std::shared_ptr<MenuNode> item = items_[at];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  item->containers_.erase(std::ranges::find(item->containers_, this));
  (void)recount(self_and_above(), false);
  return item;
}

std::expected<void, std::string> MenuNode::within_limits() const {
  if (entries_shown_ > kMaxMenuEntries)
    return std::unexpected("the menu shows more than " + std::to_string(kMaxMenuEntries) + " entries");
  if (levels() > kMaxMenuLevels)
    return std::unexpected("the menu nests more than " + std::to_string(kMaxMenuLevels) + " levels of menus");
  return {};
}

bool MenuNode::is_in(const MenuNode& root) const {
  const std::vector<MenuNode*> above = self_and_above();
  return std::ranges::find(above, &root) != above.end();
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view wanted) const {
  for (const auto& item : items_) {
    if (item->id == wanted) return item;
    if (auto inner = item->find(wanted)) return inner;
  }
  return nullptr;
}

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
