// The menu command group: pages build menus out of resources, change them, show them as a
// window's or the application's menu bar or as a pop-up, and hear of activations as the
// event "weft://menu-event" with the item's id as payload. Commands take the menu
// resource's `rid`; changes show at once wherever the menu is shown.

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/app/command_args.h"
#include "shell/app/standard_menu.h"
#include "shell/groups/events.h"
#include "shell/groups/group_factories.h"
#include "shell/groups/image_resource.h"
#include "shell/groups/menu_node.h"
#include "shell/groups/window_json.h"

namespace shell::groups {
namespace {

using Kind = MenuNode::Kind;
using Answer = std::expected<Json, std::string>;

// Each activation is sent only to the webview of the page that created the node, not to every
// page.
constexpr std::string_view kMenuEvent = "weft://menu-event";

// The item list of new, append, prepend and insert: resource ids of items.
constexpr std::string_view kItemsKey = "items";

// Pages hold menu nodes in the shared resource table. The group keeps weak links to the nodes by
// key, so activations reach them, and strong links to the menus it shows.
class MenuGroup : public Plugin {
 public:
  explicit MenuGroup(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  std::string_view name() const override { return "menu"; }

  // The two nsapp commands are claimed here so that answer_for can reject them with a platform
  // message instead of the host reporting an unknown command.
  bool handles(std::string_view command) const override {
    static const std::set<std::string_view> commands = {
        "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp",
        "text", "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked", "set_accelerator", "set_icon"};
    return commands.contains(command);
  }

  // Every menu command is answered before invoke returns; none is deferred.
  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    call.reply.settle(answer_for(command, call, app));
  }

 private:
  // set_as_app_menu clears every record, and set_as_window_menu replaces only the record for its
  // own window label.
  struct Shown {
    std::shared_ptr<MenuNode> menu;  // kept alive while shown, whatever the page frees
    std::optional<std::string> window;  // nothing: the application's menu on every window
  };

  // Order of dispatch: unsupported commands first, then the two commands that make nodes and need
  // no rid. Every other command reads the rid node, then passes a kind check for item commands or
  // the container check for list and show commands.
  Answer answer_for(std::string_view command, CommandCall& call, const AppHandle& app) {
    if (command == "set_as_help_menu_for_nsapp" || command == "set_as_windows_menu_for_nsapp")
      return std::unexpected("not supported on this platform");
    CommandArgs args(command, call.payload);
    if (command == "new") return make(args, call.page, app);
    if (command == "create_default") return create_default(call.page, app);
    auto node = node_argument(args, call.page);
    if (!node) return std::unexpected(node.error());
    MenuNode& n = **node;
    // A separator is a predefined item without text.
    const auto applies = [&](std::initializer_list<Kind> kinds) -> std::expected<void, std::string> {
      // A separator is refused even though its kind, predefined, is in the list. For example,
      // set_text on a separator answers "does not apply to a Separator".
      if (!n.separator && std::ranges::find(kinds, n.kind) != kinds.end()) return {};
      return std::unexpected("the command `" + std::string(command) + "` does not apply to a " +
                             std::string(n.separator ? "Separator" : kind_name(n.kind)));
    };
    // Predefined items may be renamed, but since switchable leaves them out, they cannot be
    // enabled or disabled.
    const std::initializer_list<Kind> with_text = {Kind::submenu, Kind::item, Kind::check, Kind::icon, Kind::predefined};
    const std::initializer_list<Kind> switchable = {Kind::submenu, Kind::item, Kind::check, Kind::icon};

    if (command == "text" || command == "set_text") {
      if (auto ok = applies(with_text); !ok) return std::unexpected(ok.error());
      if (command == "text") return n.text;
      auto text = args.string("text");
      if (!text) return std::unexpected(text.error());
      n.text = *text;
      return changed(app, n, platform::EntryChange::face);
    }
    if (command == "is_enabled" || command == "set_enabled") {
      if (auto ok = applies(switchable); !ok) return std::unexpected(ok.error());
      if (command == "is_enabled") return n.enabled;
      auto enabled = args.boolean("enabled");
      if (!enabled) return std::unexpected(enabled.error());
      n.enabled = *enabled;
      return changed(app, n, platform::EntryChange::state);
    }
    if (command == "is_checked" || command == "set_checked") {
      if (auto ok = applies({Kind::check}); !ok) return std::unexpected(ok.error());
      if (command == "is_checked") return n.checked;
      auto checked = args.boolean("checked");
      if (!checked) return std::unexpected(checked.error());
      n.checked = *checked;
      return changed(app, n, platform::EntryChange::state);
    }
    if (command == "set_accelerator") {
      if (auto ok = applies({Kind::item, Kind::check, Kind::icon}); !ok) return std::unexpected(ok.error());
      if (auto set = set_accelerator(n, args); !set) return std::unexpected(set.error());
      return changed(app, n, platform::EntryChange::face);
    }
    if (command == "set_icon") {
      if (auto ok = applies({Kind::icon}); !ok) return std::unexpected(ok.error());
      if (auto set = set_icon(n, args, call.page); !set) return std::unexpected(set.error());
      return changed(app, n, platform::EntryChange::face);
    }
    // The rest works on menus and submenus.
    if (!n.is_container())
      return std::unexpected("the command `" + std::string(command) + "` needs a Menu or a Submenu, not a " +
                             std::string(kind_name(n.kind)));
    // Only the direct items, in order; a submenu's own items are not listed.
    if (command == "items") {
      Json list = Json::array();
      for (const auto& item : n.items()) list.push_back(describe(*item));
      return list;
    }
    // Matches any depth below this node; an unknown id answers null, not an error.
    if (command == "get") {
      auto id = args.string("id");
      if (!id) return std::unexpected(id.error());
      auto found = n.find(*id);
      return found ? describe(*found) : Json();
    }
    if (command == "append" || command == "prepend" || command == "insert") return add_items(command, n, args, call.page, app);
    // If the item appears more than once in this menu, only its first appearance is removed.
    if (command == "remove") {
      auto item = node_argument(args, call.page, "item");
      if (!item) return std::unexpected(item.error());
      auto it = std::ranges::find(n.items(), *item);
      if (it == n.items().end()) return std::unexpected("the item is not in this menu");
      n.erase_at(static_cast<std::size_t>(it - n.items().begin()));
      return rebuilt(app, n);
    }
    // A position past the end answers null instead of rejecting. Otherwise the reply describes the
    // removed item, after the shown menus are refreshed.
    if (command == "remove_at") {
      auto position = args.u64("position");
      if (!position) return std::unexpected(position.error());
      if (*position >= n.items().size()) return Json();
      auto removed = n.erase_at(*position);
      rebuilt(app, n);
      return describe(*removed);
    }
    // A Submenu may pop up, but only a Menu can become a window's or the application's menu bar.
    if (command == "set_as_window_menu" || command == "set_as_app_menu" || command == "popup") {
      if (n.kind != Kind::menu && command != "popup")
        return std::unexpected("the command `" + std::string(command) + "` needs a Menu, not a Submenu");
      return show(command, *node, args, call, app);
    }
    return std::unexpected("Command " + std::string(command) + " not found");
  }

  // A pop-up's point {x, y}: numbers in the range of the toolkit's int coordinates, cut to
  // whole pixels. A value outside it (2^31, 1e308) is refused, never converted.
  static std::expected<platform::Position, std::string> popup_point(const Json& point) {
    // Both bounds are exclusive, so -2147483648.9 passes and 2147483647.9 passes; the cast
    // truncates toward zero, giving -2147483648 and 2147483647. Likewise 12.9 becomes 12 and -0.5
    // becomes 0.
    if (!point.is_object() || !point.contains("x") || !point.contains("y") || !point["x"].is_number() ||
        !point["y"].is_number())
      return std::unexpected(std::string("expected {x, y} with two numbers"));
    std::int32_t xy[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const char* name = i == 0 ? "x" : "y";
      const double d = point[name].get<double>();
      // Compared as doubles, which hold both bounds exactly; NaN fails both tests.
      if (!(d > -2147483649.0 && d < 2147483648.0))
        return std::unexpected(std::string(name) + " is " + describe_json_value(point[name]) +
                               ", outside the range -2147483648 to 2147483647");
      xy[i] = static_cast<std::int32_t>(d);
    }
    return platform::Position{xy[0], xy[1]};
  }

  // {rid, id, kind}: how replies name an item.
  static Json describe(const MenuNode& n) {
    // A separator always has the predefined kind, so it also reports "Predefined".
    return {{"rid", n.rid}, {"id", n.id}, {"kind", n.separator ? "Predefined" : std::string(kind_name(n.kind))}};
  }

  // Lookups are per page, so an id from another page, or one naming a resource that is not a menu
  // node, gets the same rejection as an unknown id.
  std::expected<std::shared_ptr<MenuNode>, std::string> node_argument(const CommandArgs& args, const PageRef& page,
                                                                      std::string_view key = "rid") const {
    auto rid = resource_id(args, key);
    if (!rid) return std::unexpected(rid.error());
    auto node = table_->get<MenuNode>(page, *rid);
    if (!node) return std::unexpected(no_resource_text(*rid));
    return node;
  }

  // Keys rise from 1 and are never reused during the group's life, so a stale activation key
  // cannot reach a newer node. Without a given id, key 7 yields "weft-menu-7".
  std::shared_ptr<MenuNode> add_node(std::shared_ptr<MenuNode> node, const PageRef& page) {
    node->key = next_key_++;
    node->owner = page;
    if (node->id.empty()) node->id = "weft-menu-" + std::to_string(node->key);
    node->rid = table_->add(page, node);
    // At keys 64, 128 and so on, entries for nodes the pages have freed are dropped, so nodes_
    // does not grow with every node ever made.
    if (node->key % 64 == 0) std::erase_if(nodes_, [](const auto& entry) { return entry.second.expired(); });
    nodes_[node->key] = node;
    return node;
  }

  // Every option is checked before add_node runs, so a rejected request leaves nothing in the
  // table.
  Answer make(const CommandArgs& args, const PageRef& page, const AppHandle& app) {
    auto kind_text = args.string("kind");
    if (!kind_text) return std::unexpected(kind_text.error());
    auto kind = kind_from_name(*kind_text);
    if (!kind)
      return std::unexpected(args.invalid("kind", "unknown kind \"" + *kind_text +
                                                      "\", expected Menu, Submenu, MenuItem, Check, Icon or Predefined"));
    // Static so that the reference bound in options outlives this call's temporaries.
    static const Json kNoOptions = Json::object();
    const Json* given = args.optional("options");
    const Json& options = given ? *given : kNoOptions;
    if (!options.is_object()) return std::unexpected(args.invalid("options", "invalid type: " + describe_json_value(options) + ", expected a map"));
    // The options are read with the same rules and texts as arguments.
    std::variant<Json, RawBytes> payload = options;
    CommandArgs opts("new", payload);

    auto node = std::make_shared<MenuNode>();
    node->kind = *kind;
    // An id, when given, must be a non-empty string; without one, add_node makes one from the key.
    if (const Json* id = opts.optional("id")) {
      if (!id->is_string() || id->get_ref<const std::string&>().empty())
        return std::unexpected(opts.invalid("id", "invalid type: " + describe_json_value(*id) + ", expected a non-empty string"));
      node->id = id->get<std::string>();
    }
    // The item name fills in the separator flag, the action and a default text; texts such as Quit
    // take the package name.
    if (*kind == Kind::predefined) {
      auto item = opts.string("item");
      if (!item) return std::unexpected(item.error());
      auto predefined = predefined_item(*item, app.package().name);
      if (!predefined) return std::unexpected(opts.invalid("item", predefined.error()));
      node->separator = predefined->separator;
      node->action = predefined->action;
      node->text = predefined->text;
    }
    // Items need a text; a predefined item has its own unless one is given.
    if (*kind != Kind::menu && (*kind != Kind::predefined || opts.optional("text"))) {
      // Required for Submenu, MenuItem, Check and Icon; a predefined item reads it only when one
      // is given.
      auto text = opts.string("text");
      if (!text) return std::unexpected(text.error());
      node->text = *text;
    }
    // Menus and predefined items keep the default enabled state, and the option is not even read
    // for them.
    if (*kind != Kind::menu && *kind != Kind::predefined && opts.optional("enabled")) {
      auto enabled = opts.boolean("enabled");
      if (!enabled) return std::unexpected(enabled.error());
      node->enabled = *enabled;
    }
    if (*kind == Kind::check && opts.optional("checked")) {
      auto checked = opts.boolean("checked");
      if (!checked) return std::unexpected(checked.error());
      node->checked = *checked;
    }
    if ((*kind == Kind::item || *kind == Kind::check || *kind == Kind::icon) && opts.optional("accelerator"))
      if (auto set = set_accelerator(*node, opts); !set) return std::unexpected(set.error());
    if (*kind == Kind::icon && opts.optional("icon"))
      if (auto set = set_icon(*node, opts, page); !set) return std::unexpected(set.error());
    // The node is still empty, so inserting at 0 keeps the given order; insert also applies the
    // size and nesting limits.
    if (node->is_container() && opts.optional(kItemsKey)) {
      auto items = item_list(opts, page);
      if (!items) return std::unexpected(items.error());
      if (auto put = node->insert(0, *items); !put) return std::unexpected(put.error());
    }
    // Registered only after its items are in place, so a refusal above leaves no half-made node in
    // the table.
    add_node(node, page);
    return Json{{"rid", node->rid}, {"id", node->id}};
  }

  // The standard menu bar (application, File, Edit, View, Window, Help) as a new Menu.
  Answer create_default(const PageRef& page, const AppHandle& app) {
    // Each entry and submenu goes through add_node before it is inserted, so the page holds every
    // part as its own resource with its own key. Inner entries are registered before their
    // submenu, and submenus before the bar.
    auto bar = std::make_shared<MenuNode>();
    bar->kind = Kind::menu;
    for (const platform::Menu& menu : standard_menu(app.package().name)) {
      auto sub = std::make_shared<MenuNode>();
      sub->kind = Kind::submenu;
      sub->text = menu.title;
      for (const platform::MenuItem& item : menu.items) {
        auto entry = std::make_shared<MenuNode>();
        entry->kind = Kind::predefined;
        entry->action = item.action;
        entry->text = item.label;
        (void)sub->insert(sub->items().size(), {add_node(entry, page)});  // far within the limits
      }
      (void)bar->insert(bar->items().size(), {add_node(sub, page)});
    }
    add_node(bar, page);
    return Json{{"rid", bar->rid}, {"id", bar->id}};
  }

  // The whole list must be valid: one bad element rejects the request before anything is inserted.
  // Repeated ids are kept, and insert counts each repeat.
  std::expected<MenuNode::Items, std::string> item_list(const CommandArgs& args, const PageRef& page) const {
    auto value = args.value(kItemsKey);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array())
      return std::unexpected(args.invalid(kItemsKey, "invalid type: " + describe_json_value(**value) + ", expected a sequence of resource ids"));
    MenuNode::Items items;
    for (const Json& rid : **value) {
      // Negative numbers, fractions and non-numbers all fail is_number_unsigned.
      if (!rid.is_number_unsigned() || rid.get<std::uint64_t>() > std::numeric_limits<ResourceTable::Id>::max())
        return std::unexpected(args.invalid(kItemsKey, "invalid type: " + describe_json_value(rid) + ", expected a resource id"));
      auto item = table_->get<MenuNode>(page, rid.get<ResourceTable::Id>());
      if (!item) return std::unexpected(no_resource_text(rid.get<std::uint64_t>()));
      if (item->kind == Kind::menu) return std::unexpected("a Menu cannot be an item of another menu");
      items.push_back(std::move(item));
    }
    return items;
  }

  // append inserts at the end, prepend at 0, and insert at a given position from 0 to the item
  // count inclusive. With 3 items, position 3 appends and position 4 is refused.
  Answer add_items(std::string_view command, MenuNode& n, const CommandArgs& args, const PageRef& page, const AppHandle& app) {
    auto items = item_list(args, page);
    if (!items) return std::unexpected(items.error());
    std::size_t at = command == "prepend" ? 0 : n.items().size();
    if (command == "insert") {
      auto position = args.u64("position");
      if (!position) return std::unexpected(position.error());
      if (*position > n.items().size())
        return std::unexpected("position " + std::to_string(*position) + " is past the end of the menu (" +
                               std::to_string(n.items().size()) + " items)");
      at = *position;
    }
    // A refused insert changes nothing. Otherwise the shown menus that hold this container are
    // shown again.
    if (auto put = n.insert(at, *items); !put) return std::unexpected(put.error());
    return rebuilt(app, n);
  }

  // null clears both the text and the parsed shortcut. A string is parsed first and stored only on
  // success, so bad text leaves the old accelerator in place. The original spelling is kept
  // alongside the parsed form.
  static std::expected<void, std::string> set_accelerator(MenuNode& n, const CommandArgs& args) {
    auto value = args.value("accelerator");
    if (!value) return std::unexpected(value.error());
    if ((*value)->is_null()) {
      n.accelerator.reset();
      n.shortcut.reset();
      return {};
    }
    if (!(*value)->is_string())
      return std::unexpected(args.invalid("accelerator", "invalid type: " + describe_json_value(**value) + ", expected a string or null"));
    auto parsed = parse_accelerator((*value)->get_ref<const std::string&>());
    if (!parsed) return std::unexpected(parsed.error());
    n.accelerator = (*value)->get<std::string>();
    n.shortcut = *parsed;
    return {};
  }

  // The pixels are copied into the node when set, so freeing or replacing the image resource later
  // does not change the icon.
  std::expected<void, std::string> set_icon(MenuNode& n, const CommandArgs& args, const PageRef& page) const {
    auto value = args.value("icon");
    if (!value) return std::unexpected(value.error());
    if ((*value)->is_null()) {
      n.icon.reset();
      return {};
    }
    auto rid = resource_id(args, "icon");
    if (!rid) return std::unexpected(rid.error());
    auto image = table_->get<ImageResource>(page, *rid);
    if (!image) return std::unexpected(no_resource_text(*rid));
    n.icon = std::make_shared<const platform::RgbaImage>(platform::RgbaImage{image->rgba(), image->width(), image->height()});
    return {};
  }

  // Limits are checked from cached counts before anything reaches the platform.
  Answer show(std::string_view command, const std::shared_ptr<MenuNode>& menu, const CommandArgs& args, CommandCall& call,
              const AppHandle& app) {
    if (auto within = menu->within_limits(); !within) return std::unexpected(within.error());
    if (command == "set_as_app_menu") {
      // Clearing also drops every window menu, so any window menu must be set again after this
      // call.
      shown_.clear();  // every window shows the application's menu from now on
      shown_.push_back({menu, std::nullopt});
      refresh(app);
      return Json();
    }
    std::string label = call.window_label;  // the calling window unless another is named
    if (args.optional("window")) {
      auto given = args.string("window");
      if (!given) return std::unexpected(given.error());
      label = *given;
    }
    // The window must exist when the command runs; one that closes later is skipped by refresh.
    auto window = app.window(label);
    if (!window) return std::unexpected(no_window_text(label));
    if (command == "set_as_window_menu") {
      std::erase_if(shown_, [&](const Shown& s) { return s.window == label; });
      shown_.push_back({menu, label});
      refresh(app);
      return Json();
    }
    // A pop-up is not recorded in shown_, so rebuilt never shows it again. at is optional: without
    // it, the position is left to the platform.
    std::optional<platform::Position> at;
    if (const Json* point = args.optional("at")) {
      auto read = popup_point(*point);
      if (!read) return std::unexpected(args.invalid("at", read.error()));
      at = *read;
    }
    auto done = platform::popup_menu(*window, menu->entries(), at, activation(app));
    if (!done) return std::unexpected(done.error());
    return Json();
  }

  // A change of one node's own text, state, shortcut or icon shows where the node appears
  // in a window's menu bar, with work in proportion to its appearances (at most that of
  // showing the bar anew); answers null.
  Json changed(const AppHandle& app, const MenuNode& node, platform::EntryChange change) {
    // The update call sits before && so that every window is updated even after one has answered
    // false.
    const platform::PageMenuEntry entry = node.own_entry();
    bool shown = true;
    for (const auto& window : app.core().windows) shown = platform::update_menu_entry(*window, entry, change) && shown;
    if (!shown) refresh(app);  // the platform found the menu bar cheaper to show anew
    return Json();
  }

  // A change of a container's items shows again the shown menus that hold it; answers null.
  Json rebuilt(const AppHandle& app, const MenuNode& container) {
    // Only shown menus that contain this container, directly or higher up, lead to a refresh.
    if (std::ranges::any_of(shown_, [&](const Shown& s) { return container.is_in(*s.menu); })) refresh(app);
    return Json();
  }

  // Records are applied in the order they were added. A window menu set after the application's
  // menu is therefore set on its window after the application's menu is.
  void refresh(const AppHandle& app) {
    for (const Shown& s : shown_) {
      if (s.window) {
        if (auto w = app.window(*s.window)) platform::set_window_menu(*w, s.menu->entries(), activation(app));
      } else {
        platform::set_app_menu(app.core().windows, s.menu->entries(), activation(app));
      }
    }
  }

  // The callback holds the application weakly and does nothing once the application has ended.
  platform::MenuActivated activation(const AppHandle& app) {
    return [this, core = app.core().self](std::uint64_t key) {
      auto alive = core.lock();
      if (!alive) return;
      activated(AppHandle(alive), key);
    };
  }

  // Keys of freed nodes find an expired pointer and are ignored. A Check item flips its state and
  // shows the change before the event goes out, so a handler reads the new state.
  void activated(const AppHandle& app, std::uint64_t key) {
    auto it = nodes_.find(key);
    auto node = it == nodes_.end() ? nullptr : it->second.lock();
    if (!node) return;
    if (node->kind == Kind::check) {
      node->checked = !node->checked;
      changed(app, *node, platform::EntryChange::state);
    }
    emit_event(app, EventTarget::webview(node->owner.webview_label), kMenuEvent, node->id);
  }

  // Shared with the other groups through managed state, where image resources also live.
  std::shared_ptr<ResourceTable> table_;
  std::uint64_t next_key_ = 1;
  // Weak, so a node that its page frees is not kept alive for activations.
  std::map<std::uint64_t, std::weak_ptr<MenuNode>> nodes_;
  // Strong, so a shown menu stays alive after its page frees it.
  std::vector<Shown> shown_;
};

}  // namespace

// The table comes from managed state, so menu nodes sit beside the image resources that set_icon
// reads.
std::unique_ptr<Plugin> menu_group(ManagedState& state) { return std::make_unique<MenuGroup>(state.get<ResourceTable>()); }

}  // namespace shell::groups
