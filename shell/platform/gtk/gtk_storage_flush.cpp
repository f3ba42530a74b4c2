/*
 * Blocks until the network process answers a fetch of the session's local storage, IndexedDB and
 * cookie records, or two seconds pass. It runs the default main context itself so the answer can
 * arrive while the caller waits. The fetched list is only a signal and is freed unread.
 */
#include "shell/platform/gtk/gtk_storage_flush.h"

#include <chrono>
#include <memory>

namespace shell::platform::gtk {
namespace {

constexpr auto kFlushLimit = std::chrono::seconds(2);

}  // namespace

void wait_for_storage_flush(WebKitNetworkSession* session) {
  if (!session) return;
  // Shared with the callback, which may come after we have stopped waiting.
  auto answered = std::make_shared<bool>(false);
  auto types = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES |
                                                   WEBKIT_WEBSITE_DATA_COOKIES);
  webkit_website_data_manager_fetch(
      webkit_network_session_get_website_data_manager(session), types, nullptr,
      +[](GObject* manager, GAsyncResult* result, gpointer data) {
        // The heap box holds its own reference to the flag, so an answer that comes after the time
        // limit still writes to live memory. The box is freed here.
        std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
        GList* found = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
        g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        **flag = true;
      },
      new std::shared_ptr<bool>(answered));
  auto deadline = std::chrono::steady_clock::now() + kFlushLimit;
  while (!*answered && std::chrono::steady_clock::now() < deadline) {
    // When no event is pending, it sleeps 2 ms rather than spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
}

}  // namespace shell::platform::gtk
