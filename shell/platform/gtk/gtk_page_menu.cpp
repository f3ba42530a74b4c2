// Page menus as GTK menu models: each snapshot becomes a GMenu with one action group of
// its own, inserted on the window under a fixed prefix, so a new snapshot replaces the
// old actions with the old model. Separators split a menu into sections, the way GTK
// draws them. A menu bar's snapshot remembers where each entry appears, so that a change
// of one entry replaces just those places.

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/platform/gtk/gtk_menu.h"
#include "shell/platform/gtk/gtk_window.h"
#include "shell/platform/page_menu.h"

namespace shell::platform {
namespace {

constexpr const char* kBarPrefix = "page-menu-bar";
constexpr const char* kPopupPrefix = "page-menu-popup";
constexpr const char* kCallbackKey = "shell-page-menu-activated";
constexpr const char* kEntryKey = "shell-page-menu-key";
constexpr const char* kShownKey = "shell-page-menu-bar-shown";
// The most appearances of one entry that a change of its face replaces one by one.
constexpr std::size_t kMostReplacedInPlace = 64;

std::string gtk_accelerator(const Accelerator& a) {
  std::string text;
  if (a.control) text += "<Control>";
  if (a.shift) text += "<Shift>";
  if (a.alt) text += "<Alt>";
  if (a.super) text += "<Super>";
  static const std::pair<const char*, const char*> names[] = {
      {"Enter", "Return"}, {"Escape", "Escape"},     {"Space", "space"},   {"Tab", "Tab"},         {"Backspace", "BackSpace"},
      {"Delete", "Delete"}, {"Insert", "Insert"},    {"Home", "Home"},     {"End", "End"},         {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"}, {"Up", "Up"},       {"Down", "Down"},     {"Left", "Left"},       {"Right", "Right"}};
  for (const auto& [name, gtk_name] : names)
    if (a.key == name) return text + gtk_name;
  if (a.key.size() > 1) return text + a.key;  // F1..F24
  guint keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(a.key[0]));
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(keyval));
  return text + (name ? name : a.key);
}

// Copies the callback and runs it from the main loop, after GTK has finished with the
// menu: the callback may hand over a new snapshot, which replaces these actions.
void on_activate(GSimpleAction* action, GVariant*, gpointer group) {
  auto* callback = static_cast<MenuActivated*>(g_object_get_data(G_OBJECT(group), kCallbackKey));
  auto* key = static_cast<std::uint64_t*>(g_object_get_data(G_OBJECT(action), kEntryKey));
  if (!callback || !key) return;
  if (GVariant* state = g_action_get_state(G_ACTION(action))) {
    g_simple_action_set_state(action, g_variant_new_boolean(!g_variant_get_boolean(state)));
    g_variant_unref(state);
  }
  auto* job = new std::pair<MenuActivated, std::uint64_t>(*callback, *key);
  g_idle_add_once(+[](gpointer data) {
    std::unique_ptr<std::pair<MenuActivated, std::uint64_t>> run(static_cast<std::pair<MenuActivated, std::uint64_t>*>(data));
    run->first(run->second);
  }, job);
}

// The icon as the menu model's attribute: encoded once for all the entry's appearances.
GVariant* icon_attribute(const RgbaImage& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  GVariant* value = g_icon_serialize(G_ICON(pixbuf));
  g_object_unref(pixbuf);
  return value;  // floating or null
}

bool has_icon(const PageMenuEntry& entry) { return entry.icon && entry.icon->width && entry.icon->height; }
bool has_action(const PageMenuEntry& entry) {
  return entry.kind == PageMenuEntry::Kind::item || entry.kind == PageMenuEntry::Kind::check;
}

// The action of one appearance of an entry in a snapshot. Each appearance has an action of
// its own: GTK's work for the entries that watch one action grows with the square of their
// number.
std::string action_name(const PageMenuEntry& entry, unsigned appearance) {
  return (entry.kind == PageMenuEntry::Kind::submenu ? "sub-" : "item-") + std::to_string(entry.key) + "-" +
         std::to_string(appearance);
}

// Sets the shortcut of an action unless it has that one already: every change of the
// application's shortcuts makes the toolkit update every menu entry of the action.
void set_accel(GtkApplication* app, const std::string& detailed, const std::string& accel) {
  gchar** now = gtk_application_get_accels_for_action(app, detailed.c_str());
  bool same = accel.empty() ? now[0] == nullptr : now[0] != nullptr && now[1] == nullptr;
  if (same && !accel.empty()) {
    guint key_now = 0, key_wanted = 0;
    GdkModifierType mods_now{}, mods_wanted{};
    same = gtk_accelerator_parse(now[0], &key_now, &mods_now) && gtk_accelerator_parse(accel.c_str(), &key_wanted, &mods_wanted) &&
           key_now == key_wanted && mods_now == mods_wanted;
  }
  g_strfreev(now);
  if (same) return;
  const char* accels[] = {accel.c_str(), nullptr};
  gtk_application_set_accels_for_action(app, detailed.c_str(), accel.empty() ? accels + 1 : accels);
}

PageMenuWork menu_work;  // main thread only

// Where a snapshot shows each entry, by key: the menu model, the position in it and the
// appearance's action, the first appearance (the one with the shortcut) first.
struct Place {
  GMenu* menu;  // a reference of its own
  int position;
  std::string action;
};
struct Shown {
  GtkApplication* app = nullptr;
  GSimpleActionGroup* group = nullptr;  // a reference of its own
  std::string prefix;
  std::unordered_map<std::uint64_t, std::vector<Place>> places;

  Shown() = default;
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
  ~Shown() {
    for (auto& [key, list] : places)
      for (Place& place : list) g_object_unref(place.menu);
    if (group) g_object_unref(group);
  }
};

// Builds a snapshot's model. An entry that appears many times gets an action for each
// appearance, but one shortcut (on the first) and one icon, shared by all.
struct Builder {
  GtkApplication* app;
  GSimpleActionGroup* group;
  std::string prefix;
  Shown* shown;  // records where each entry appears, when given
  std::unordered_map<std::uint64_t, GVariant*> icons;
  std::unordered_map<std::uint64_t, unsigned> appearances;

  Builder(GtkApplication* app, GSimpleActionGroup* group, std::string prefix, Shown* shown = nullptr)
      : app(app), group(group), prefix(std::move(prefix)), shown(shown) {}
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder() {
    for (auto& [key, icon] : icons)
      if (icon) g_variant_unref(icon);
  }

  void add_action(const PageMenuEntry& entry, const std::string& name, bool first) {
    GSimpleAction* action = entry.kind == PageMenuEntry::Kind::check
                                ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(entry.checked))
                                : g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, entry.enabled);
    if (has_action(entry)) {
      g_object_set_data_full(G_OBJECT(action), kEntryKey, new std::uint64_t(entry.key),
                             +[](gpointer p) { delete static_cast<std::uint64_t*>(p); });
      g_signal_connect(action, "activate", G_CALLBACK(on_activate), group);
      if (first) set_accel(app, prefix + "." + name, entry.accelerator ? gtk_accelerator(*entry.accelerator) : "");
    }
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    g_object_unref(action);
  }

  GVariant* icon_of(const PageMenuEntry& entry) {
    auto [it, fresh] = icons.try_emplace(entry.key, nullptr);
    if (fresh) {
      it->second = icon_attribute(*entry.icon);
      if (it->second) g_variant_ref_sink(it->second);
    }
    return it->second;
  }

  GMenuItem* item(const PageMenuEntry& entry, const std::string& name, bool first) {
    GMenuItem* made = nullptr;
    switch (entry.kind) {
      case PageMenuEntry::Kind::submenu: {
        GMenu* sub = build(entry.children);
        made = g_menu_item_new_submenu(entry.text.c_str(), G_MENU_MODEL(sub));
        g_object_unref(sub);
        // A disabled submenu: GTK greys out a submenu whose "submenu-action" is disabled.
        add_action(entry, name, first);
        g_menu_item_set_attribute(made, "submenu-action", "s", (prefix + "." + name).c_str());
        break;
      }
      case PageMenuEntry::Kind::standard: {
        auto detailed = entry.action ? gtk::standard_action(app, *entry.action) : std::nullopt;
        if (!detailed) return nullptr;
        made = g_menu_item_new(entry.text.c_str(), detailed->c_str());
        break;
      }
      case PageMenuEntry::Kind::item:
      case PageMenuEntry::Kind::check: {
        add_action(entry, name, first);
        made = g_menu_item_new(entry.text.c_str(), (prefix + "." + name).c_str());
        if (entry.accelerator) g_menu_item_set_attribute(made, "accel", "s", gtk_accelerator(*entry.accelerator).c_str());
        if (has_icon(entry))
          if (GVariant* icon = icon_of(entry)) g_menu_item_set_attribute_value(made, G_MENU_ATTRIBUTE_ICON, icon);
        break;
      }
      case PageMenuEntry::Kind::separator: return nullptr;
    }
    ++menu_work.entries_made;
    return made;
  }

  // Appends the entry's item to the menu model, and notes where it went.
  void append(GMenu* menu, const PageMenuEntry& entry) {
    const unsigned appearance = appearances[entry.key]++;
    std::string name = action_name(entry, appearance);
    GMenuItem* made = item(entry, name, appearance == 0);
    if (!made) return;
    const int position = g_menu_model_get_n_items(G_MENU_MODEL(menu));
    g_menu_append_item(menu, made);
    g_object_unref(made);
    if (shown) shown->places[entry.key].push_back(Place{G_MENU(g_object_ref(menu)), position, std::move(name)});
  }

  // The entries as sections, split at the separators.
  GMenu* build(const std::vector<PageMenuEntry>& entries) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const PageMenuEntry& entry : entries) {
      if (entry.kind == PageMenuEntry::Kind::separator) close_section();
      else append(section, entry);
    }
    close_section();
    g_object_unref(section);
    return menu;
  }
};

// Replaces the entry at one place with a copy of itself that has the entry's new face.
void replace_face(const Place& place, const PageMenuEntry& entry, const std::optional<std::string>& accel, GVariant* icon) {
  GMenuItem* copy = g_menu_item_new_from_model(G_MENU_MODEL(place.menu), place.position);
  g_menu_item_set_label(copy, entry.text.c_str());
  if (has_action(entry)) {
    g_menu_item_set_attribute_value(copy, "accel", accel ? g_variant_new_string(accel->c_str()) : nullptr);
    g_menu_item_set_attribute_value(copy, G_MENU_ATTRIBUTE_ICON, icon);
  }
  g_menu_remove(place.menu, place.position);
  g_menu_insert_item(place.menu, place.position, copy);
  g_object_unref(copy);
  ++menu_work.entries_replaced;
}

// The bar's entries directly as the bar's menus (a section would hide them).
GMenu* build_bar(Builder& builder, const std::vector<PageMenuEntry>& bar) {
  GMenu* model = g_menu_new();
  for (const PageMenuEntry& entry : bar)
    if (entry.kind != PageMenuEntry::Kind::separator) builder.append(model, entry);
  return model;
}

GSimpleActionGroup* new_group(MenuActivated on_activate) {
  GSimpleActionGroup* group = g_simple_action_group_new();
  g_object_set_data_full(G_OBJECT(group), kCallbackKey, new MenuActivated(std::move(on_activate)),
                         +[](gpointer p) { delete static_cast<MenuActivated*>(p); });
  return group;
}

gtk::GtkShellWindow* native(Window& window) { return dynamic_cast<gtk::GtkShellWindow*>(&window); }

void replace_bar(gtk::GtkShellWindow& window, GMenuModel* model) {
  GtkWidget* box = gtk_window_get_child(window.native_window());
  GtkWidget* first = box ? gtk_widget_get_first_child(box) : nullptr;
  if (first && GTK_IS_POPOVER_MENU_BAR(first)) gtk_popover_menu_bar_set_menu_model(GTK_POPOVER_MENU_BAR(first), model);
  else if (box && GTK_IS_BOX(box)) gtk_box_prepend(GTK_BOX(box), gtk_popover_menu_bar_new_from_model(model));
}

}  // namespace

std::expected<void, std::string> set_window_menu(Window& window, const std::vector<PageMenuEntry>& bar,
                                                 MenuActivated on_activate) {
  return set_app_menu({std::shared_ptr<Window>(std::shared_ptr<Window>(), &window)}, bar, std::move(on_activate));
}

std::expected<void, std::string> set_app_menu(const std::vector<std::shared_ptr<Window>>& windows,
                                              const std::vector<PageMenuEntry>& bar, MenuActivated on_activate) {
  for (const auto& w : windows)
    if (!native(*w)) return std::unexpected("the window was not made by this platform");
  for (const auto& w : windows) {
    gtk::GtkShellWindow* shell_window = native(*w);
    GtkWindow* native_window = shell_window->native_window();
    auto* shown = new Shown;
    shown->app = gtk_window_get_application(native_window);
    shown->group = new_group(on_activate);
    shown->prefix = kBarPrefix;
    GMenu* model = nullptr;
    {
      Builder builder(shown->app, shown->group, kBarPrefix, shown);
      model = build_bar(builder, bar);
    }
    gtk_widget_insert_action_group(GTK_WIDGET(native_window), kBarPrefix, G_ACTION_GROUP(shown->group));
    replace_bar(*shell_window, G_MENU_MODEL(model));
    g_object_unref(model);
    g_object_set_data_full(G_OBJECT(native_window), kShownKey, shown, +[](gpointer p) { delete static_cast<Shown*>(p); });
  }
  return {};
}

bool update_menu_entry(Window& window, const PageMenuEntry& entry, EntryChange change) {
  gtk::GtkShellWindow* shell_window = native(window);
  if (!shell_window) return true;
  auto* shown = static_cast<Shown*>(g_object_get_data(G_OBJECT(shell_window->native_window()), kShownKey));
  if (!shown) return true;
  auto places = shown->places.find(entry.key);
  if (places == shown->places.end()) return true;
  // GTK restyles every sibling of a replaced entry, so replacing many entries of one
  // section costs more than building the bar anew.
  if (change == EntryChange::face && places->second.size() > kMostReplacedInPlace) return false;
  for (const Place& place : places->second) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(shown->group), place.action.c_str());
    if (!action) continue;  // a standard item's action is the application's
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), entry.enabled);
    if (entry.kind == PageMenuEntry::Kind::check) g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(entry.checked));
  }
  if (change != EntryChange::face) return true;
  std::optional<std::string> accel;
  if (entry.accelerator) accel = gtk_accelerator(*entry.accelerator);
  if (has_action(entry)) set_accel(shown->app, shown->prefix + "." + places->second.front().action, accel.value_or(""));
  GVariant* icon = has_icon(entry) ? icon_attribute(*entry.icon) : nullptr;
  if (icon) g_variant_ref_sink(icon);
  for (const Place& place : places->second) replace_face(place, entry, accel, icon);
  if (icon) g_variant_unref(icon);
  return true;
}

PageMenuWork page_menu_work() { return menu_work; }

std::expected<void, std::string> popup_menu(Window& window, const std::vector<PageMenuEntry>& entries,
                                            std::optional<Position> at, MenuActivated on_activate) {
  gtk::GtkShellWindow* shell_window = native(window);
  if (!shell_window) return std::unexpected("the window was not made by this platform");
  GtkWidget* webview = GTK_WIDGET(shell_window->native_webview());
  GtkWindow* gtk_window = shell_window->native_window();
  if (!at) {
    // The pointer, from the window's surface into the web view's coordinates.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtk_window));
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double sx = 0, sy = 0, dx = 0, dy = 0, wx = 0, wy = 0;
    if (pointer) gdk_surface_get_device_position(surface, pointer, &sx, &sy, nullptr);
    gtk_native_get_surface_transform(GTK_NATIVE(gtk_window), &dx, &dy);
    gtk_widget_translate_coordinates(GTK_WIDGET(gtk_window), webview, sx - dx, sy - dy, &wx, &wy);
    at = Position{static_cast<std::int32_t>(wx), static_cast<std::int32_t>(wy)};
  }
  GSimpleActionGroup* group = new_group(std::move(on_activate));
  GMenu* model = nullptr;
  {
    Builder builder(gtk_window_get_application(gtk_window), group, kPopupPrefix);
    model = builder.build(entries);
  }
  gtk_widget_insert_action_group(GTK_WIDGET(gtk_window), kPopupPrefix, G_ACTION_GROUP(group));
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
  g_object_unref(model);
  g_object_unref(group);
  gtk_widget_set_parent(popover, webview);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  // GTK adds the window's offsets to the point in int arithmetic: kept within 2^24 pixels
  // of the web view, far past any screen, the sums cannot overflow.
  constexpr std::int32_t kReach = 1 << 24;
  GdkRectangle point{std::clamp(at->x, -kReach, kReach), std::clamp(at->y, -kReach, kReach), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &point);
  // The pop-up goes once it has closed (after an activation, Escape or a click outside).
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                     g_idle_add_once(+[](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); g_object_unref(w); }, g_object_ref(p));
                   }), nullptr);
  gtk_popover_popup(GTK_POPOVER(popover));
  return {};
}

}  // namespace shell::platform
