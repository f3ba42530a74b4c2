/*
 * Turns a page's channel argument into a Channel and delivers callbacks to the page through the
 * main thread. send numbers each message from a counter that all copies share. It inlines messages
 * up to kInlineLimit and parks longer ones in the channel-data queue, sending a fetch handle
 * instead.
 */
#include "shell/ipc/channel.h"

#include <charconv>

#include "shell/app/app_core.h"
#include "shell/groups/channel_data.h"
#include "shell/ipc/bridge_scripts.h"
#include "shell/ipc/call_message.h"

namespace shell::ipc {

std::optional<Channel> Channel::from_argument(const AppHandle& app, const PageRef& page, const Json& argument) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!argument.is_string()) return std::nullopt;
  const std::string& text = argument.get_ref<const std::string&>();
  if (!text.starts_with(prefix)) return std::nullopt;
  std::int64_t id = 0;
  const char* begin = text.data() + prefix.size();
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(begin, end, id);
  // Rejects conversion errors, trailing characters, empty digits and ids of zero or less. For
  // example, "__CHANNEL__:12x" fails on stop != end.
  if (ec != std::errc() || stop != end || begin == end || id <= 0) return std::nullopt;
  return Channel(app, page, id);
}

bool Channel::closed() const { return !app_.core().pages.live(page_); }

void Channel::send(const Json& message) const {
  if (closed()) return;
  const std::uint64_t index = next_index_->fetch_add(1);
  // Dumped without throwing, with invalid UTF-8 replaced, so the text spliced below stays valid
  // JSON.
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kInlineLimit) {
    auto queue = app_.state<groups::ChannelDataQueue>();
    Json envelope = {{"index", index}, {"fetch", queue->put(page_, std::move(text))}};
    deliver_callback(app_, page_, id_, envelope.dump());
    return;
  }
  deliver_callback(app_, page_, id_, "{\"index\":" + std::to_string(index) + ",\"message\":" + text + "}");
}

void deliver_callback(const AppHandle& app, const PageRef& page, std::int64_t id, std::string data_json) {
  deliver_message(app, page, callback_text(id, data_json));
}

void deliver_message(const AppHandle& app, const PageRef& page, std::string message_json) {
  app.run_on_main_thread([app, page, message = std::move(message_json)] {
    // Checked here, on the main thread, where page loads change: the page may have gone
    // since the delivery was posted.
    auto token = app.core().pages.token_of(page);
    // token_of is also empty for a live page that has never posted, so such a page receives
    // nothing.
    if (!token) return;
    if (auto window = app.window(page.webview_label))
      window->webview().evaluate_in_bridge_world(deliver_script(*token, message));
  });
}

}  // namespace shell::ipc
