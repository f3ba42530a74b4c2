// The channel-data group: pages fetch large channel messages from its queue.

#include "shell/app/app.h"
#include "shell/groups/channel_data.h"
#include "shell/groups/group_factories.h"

namespace shell::groups {
namespace {

// Answers one command, fetch, which hands a waiting message to the page load it was queued for,
// and only once; when a page load goes, everything still queued for it is dropped.
class ChannelGroup : public Plugin {
 public:
  explicit ChannelGroup(std::shared_ptr<ChannelDataQueue> queue) : queue_(std::move(queue)) {}
  std::string_view name() const override { return "channel"; }
  bool handles(std::string_view command) const override { return command == "fetch"; }
  // The payload must be a JSON object whose id is an unsigned number; anything else, including a
  // negative or fractional id, is rejected before the queue is touched.
  void invoke(std::string_view, CommandCall& call, const AppHandle&) override {
    const Json* args = std::get_if<Json>(&call.payload);
    auto id = args && args->is_object() ? args->find("id") : Json::const_iterator();
    if (!args || !args->is_object() || id == args->end() || !id->is_number_unsigned()) {
      call.reply.reject("channel data request without an id");
      return;
    }
    // take also compares the page, so an id only yields text for the page load it was put for; any
    // other page gets the same rejection as for an unknown id.
    auto text = queue_->take(id->get<std::uint64_t>(), call.page);
    if (!text) {
      call.reply.reject("no channel data with this id");
      return;
    }
    call.reply.resolve_json_text(std::move(*text));  // the queue holds the text the channel wrote
  }
  void page_gone(const PageRef& page, const AppHandle&) override { queue_->drop_page(page); }

 private:
  std::shared_ptr<ChannelDataQueue> queue_;
};

}  // namespace

std::uint64_t ChannelDataQueue::put(const PageRef& page, std::string json_text) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only grow, so a taken id is not handed out again unless the counter wraps.
  std::uint64_t id = next_++;
  pending_.emplace(id, Pending{page, std::move(json_text)});
  return id;
}

std::optional<std::string> ChannelDataQueue::take(std::uint64_t id, const PageRef& page) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(id);
  // A mismatched page leaves the entry in place, so the right page can still fetch it later.
  if (it == pending_.end() || it->second.page != page) return std::nullopt;
  std::string text = std::move(it->second.json_text);
  pending_.erase(it);
  return text;
}

void ChannelDataQueue::drop_page(const PageRef& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(pending_, [&](const auto& entry) { return entry.second.page == page; });
}

std::unique_ptr<Plugin> channel_group(ManagedState& state) {
  // The queue is placed in the managed state first and then shared, so the group and every other
  // holder of that state use one queue.
  state.emplace<ChannelDataQueue>();
  return std::make_unique<ChannelGroup>(state.get<ChannelDataQueue>());
}

}  // namespace shell::groups
