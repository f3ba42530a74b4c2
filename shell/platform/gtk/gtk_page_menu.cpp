// Page menus as GTK menu models: each snapshot becomes a GMenu with one action group of
// its own, inserted on the window under a fixed prefix, so a new snapshot replaces the
// old actions with the old model. Separators split a menu into sections, the way GTK
// draws them.

#include <gtk/gtk.h>

#include <memory>

#include "shell/platform/gtk/gtk_menu.h"
#include "shell/platform/gtk/gtk_window.h"
#include "shell/platform/page_menu.h"

namespace shell::platform {
namespace {

constexpr const char* kBarPrefix = "page-menu-bar";
constexpr const char* kPopupPrefix = "page-menu-popup";
constexpr const char* kCallbackKey = "shell-page-menu-activated";
constexpr const char* kEntryKey = "shell-page-menu-key";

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

GIcon* icon_of(const RgbaImage& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  return G_ICON(pixbuf);
}

struct Builder {
  GtkApplication* app;
  GSimpleActionGroup* group;
  std::string prefix;

  GSimpleAction* add_action(const std::string& name, const PageMenuEntry& entry, bool activates) {
    GSimpleAction* action = entry.kind == PageMenuEntry::Kind::check
                                ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(entry.checked))
                                : g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, entry.enabled);
    if (activates) {
      g_object_set_data_full(G_OBJECT(action), kEntryKey, new std::uint64_t(entry.key),
                             +[](gpointer p) { delete static_cast<std::uint64_t*>(p); });
      g_signal_connect(action, "activate", G_CALLBACK(on_activate), group);
    }
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    g_object_unref(action);
    return action;
  }

  GMenuItem* item(const PageMenuEntry& entry) {
    switch (entry.kind) {
      case PageMenuEntry::Kind::submenu: {
        GMenu* sub = build(entry.children);
        GMenuItem* item = g_menu_item_new_submenu(entry.text.c_str(), G_MENU_MODEL(sub));
        g_object_unref(sub);
        // A disabled submenu: GTK greys out a submenu whose "submenu-action" is disabled.
        std::string name = "sub-" + std::to_string(entry.key);
        add_action(name, entry, false);
        g_menu_item_set_attribute(item, "submenu-action", "s", (prefix + "." + name).c_str());
        return item;
      }
      case PageMenuEntry::Kind::standard: {
        auto detailed = entry.action ? gtk::standard_action(app, *entry.action) : std::nullopt;
        if (!detailed) return nullptr;
        return g_menu_item_new(entry.text.c_str(), detailed->c_str());
      }
      case PageMenuEntry::Kind::item:
      case PageMenuEntry::Kind::check: {
        std::string name = "item-" + std::to_string(entry.key);
        add_action(name, entry, true);
        std::string detailed = prefix + "." + name;
        GMenuItem* item = g_menu_item_new(entry.text.c_str(), detailed.c_str());
        std::string accel = entry.accelerator ? gtk_accelerator(*entry.accelerator) : "";
        const char* accels[] = {accel.c_str(), nullptr};
        gtk_application_set_accels_for_action(app, detailed.c_str(), accel.empty() ? accels + 1 : accels);
        if (!accel.empty()) g_menu_item_set_attribute(item, "accel", "s", accel.c_str());
        if (entry.icon && entry.icon->width && entry.icon->height) {
          GIcon* icon = icon_of(*entry.icon);
          g_menu_item_set_icon(item, icon);
          g_object_unref(icon);
        }
        return item;
      }
      case PageMenuEntry::Kind::separator: return nullptr;
    }
    return nullptr;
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
      if (entry.kind == PageMenuEntry::Kind::separator) {
        close_section();
        continue;
      }
      if (GMenuItem* made = item(entry)) {
        g_menu_append_item(section, made);
        g_object_unref(made);
      }
    }
    close_section();
    g_object_unref(section);
    return menu;
  }
};

// The bar's entries directly as the bar's menus (a section would hide them).
GMenu* build_bar(Builder& builder, const std::vector<PageMenuEntry>& bar) {
  GMenu* model = g_menu_new();
  for (const PageMenuEntry& entry : bar) {
    if (entry.kind == PageMenuEntry::Kind::separator) continue;
    if (GMenuItem* made = builder.item(entry)) {
      g_menu_append_item(model, made);
      g_object_unref(made);
    }
  }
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
    GSimpleActionGroup* group = new_group(on_activate);
    Builder builder{gtk_window_get_application(shell_window->native_window()), group, kBarPrefix};
    GMenu* model = build_bar(builder, bar);
    gtk_widget_insert_action_group(GTK_WIDGET(shell_window->native_window()), kBarPrefix, G_ACTION_GROUP(group));
    replace_bar(*shell_window, G_MENU_MODEL(model));
    g_object_unref(model);
    g_object_unref(group);
  }
  return {};
}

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
  Builder builder{gtk_window_get_application(gtk_window), group, kPopupPrefix};
  GMenu* model = builder.build(entries);
  gtk_widget_insert_action_group(GTK_WIDGET(gtk_window), kPopupPrefix, G_ACTION_GROUP(group));
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
  g_object_unref(model);
  g_object_unref(group);
  gtk_widget_set_parent(popover, webview);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  GdkRectangle point{at->x, at->y, 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &point);
  // The pop-up goes once it has closed (after an activation, Escape or a click outside).
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                     g_idle_add_once(+[](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); g_object_unref(w); }, g_object_ref(p));
                   }), nullptr);
  gtk_popover_popup(GTK_POPOVER(popover));
  return {};
}

}  // namespace shell::platform
