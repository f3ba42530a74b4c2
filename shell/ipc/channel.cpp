#include "shell/ipc/channel.h"

#include <charconv>

#include "shell/groups/channel_data.h"
#include "shell/ipc/bridge_scripts.h"
#include "shell/ipc/call_message.h"

namespace shell::ipc {

std::optional<Channel> Channel::from_argument(const AppHandle& app, std::string webview_label, const Json& argument) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!argument.is_string()) return std::nullopt;
  const std::string& text = argument.get_ref<const std::string&>();
  if (!text.starts_with(prefix)) return std::nullopt;
  std::int64_t id = 0;
  const char* begin = text.data() + prefix.size();
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(begin, end, id);
  if (ec != std::errc() || stop != end || begin == end || id <= 0) return std::nullopt;
  return Channel(app, std::move(webview_label), id);
}

void Channel::send(const Json& message) const {
  const std::uint64_t index = next_index_->fetch_add(1);
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  Json envelope = {{"index", index}};
  if (text.size() > kInlineLimit) {
    auto queue = app_.state<groups::ChannelDataQueue>();
    envelope["fetch"] = queue->put(webview_, std::move(text));
    deliver_callback(app_, webview_, id_, envelope.dump());
    return;
  }
  deliver_callback(app_, webview_, id_, "{\"index\":" + std::to_string(index) + ",\"message\":" + text + "}");
}

void deliver_callback(const AppHandle& app, const std::string& webview_label, std::int64_t id, std::string data_json) {
  app.run_on_main_thread([app, webview_label, script = deliver_script(callback_text(id, data_json))] {
    if (auto window = app.window(webview_label)) window->webview().evaluate_in_bridge_world(script);
  });
}

}  // namespace shell::ipc
