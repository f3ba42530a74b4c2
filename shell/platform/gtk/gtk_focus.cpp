#include "shell/platform/gtk/gtk_focus.h"

namespace shell::platform::gtk {
namespace {

// Long enough to swallow the flicker of a popover opening, short enough that a page
// reacting to focus does not feel late.
constexpr unsigned kSettleMs = 80;

// Lives as long as the window (freed with its data).
struct FocusWatch {
  GtkWindow* window;
  std::function<void(bool)> changed;
  bool reported = false;  // a window starts without focus
  guint timer = 0;

  ~FocusWatch() {
    if (timer) g_source_remove(timer);
  }
};

// True while a popover of the window (an open menu) holds the keyboard: the user is still
// working in this window.
bool popover_open(GtkWidget* widget) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_POPOVER(child) && gtk_widget_get_mapped(child)) return true;
    if (popover_open(child)) return true;
  }
  return false;
}

void settle(FocusWatch* watch) {
  watch->timer = 0;
  bool focused = gtk_window_is_active(watch->window) || popover_open(GTK_WIDGET(watch->window));
  if (focused == watch->reported) return;
  watch->reported = focused;
  watch->changed(focused);
}

void on_active_changed(GObject*, GParamSpec*, gpointer data) {
  auto* watch = static_cast<FocusWatch*>(data);
  if (watch->timer) g_source_remove(watch->timer);
  watch->timer = g_timeout_add_once(kSettleMs, +[](gpointer d) { settle(static_cast<FocusWatch*>(d)); }, watch);
}

}  // namespace

void watch_focus(GtkWindow* window, std::function<void(bool focused)> changed) {
  if (!changed) return;
  auto* watch = new FocusWatch{window, std::move(changed)};
  g_object_set_data_full(G_OBJECT(window), "shell-focus-watch", watch,
                         +[](gpointer d) { delete static_cast<FocusWatch*>(d); });
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), watch);
}

}  // namespace shell::platform::gtk
