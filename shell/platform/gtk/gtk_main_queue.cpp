/*
 * Each work item becomes a one-shot source on the default context, which owns its heap copy and
 * deletes it.
 */
#include "shell/platform/gtk/gtk_main_queue.h"

#include <glib.h>

namespace shell::platform::gtk {

void queue_on_main_loop(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  // Default priority, not idle, so the work need not wait for the loop to go quiet.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace shell::platform::gtk
