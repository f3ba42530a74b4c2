// The channel-data group: pages fetch large channel messages from its queue.

#include "shell/app/app.h"
#include "shell/groups/channel_data.h"
#include "shell/groups/group_factories.h"

namespace shell::groups {
namespace {

class ChannelGroup : public Plugin {
 public:
  explicit ChannelGroup(std::shared_ptr<ChannelDataQueue> queue) : queue_(std::move(queue)) {}
  std::string_view name() const override { return "channel"; }
  bool handles(std::string_view command) const override { return command == "fetch"; }
  void invoke(std::string_view, CommandCall& call, const AppHandle&) override {
    const Json* args = std::get_if<Json>(&call.payload);
    auto id = args && args->is_object() ? args->find("id") : Json::const_iterator();
    if (!args || !args->is_object() || id == args->end() || !id->is_number_unsigned()) {
      call.reply.reject("channel data request without an id");
      return;
    }
    auto text = queue_->take(id->get<std::uint64_t>(), call.webview_label);
    if (!text) {
      call.reply.reject("no channel data with this id");
      return;
    }
    call.reply.resolve(Json::parse(*text, nullptr, false));
  }

 private:
  std::shared_ptr<ChannelDataQueue> queue_;
};

}  // namespace

std::uint64_t ChannelDataQueue::put(std::string webview_label, std::string json_text) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_++;
  pending_.emplace(id, Pending{std::move(webview_label), std::move(json_text)});
  return id;
}

std::optional<std::string> ChannelDataQueue::take(std::uint64_t id, std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end() || it->second.webview_label != webview_label) return std::nullopt;
  std::string text = std::move(it->second.json_text);
  pending_.erase(it);
  return text;
}

std::unique_ptr<Plugin> channel_group(ManagedState& state) {
  state.emplace<ChannelDataQueue>();
  return std::make_unique<ChannelGroup>(state.get<ChannelDataQueue>());
}

}  // namespace shell::groups
