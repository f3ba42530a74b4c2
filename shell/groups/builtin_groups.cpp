#include "shell/groups/builtin_groups.h"

#include <string>

#include "shell/app/app.h"
#include "shell/groups/channel_data.h"

namespace shell::groups {
namespace {

// A group whose commands are not served yet: every call finds no handler.
class NamedGroup : public Plugin {
 public:
  explicit NamedGroup(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

// The app group's queries about the application itself.
class AppGroup : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool handles(std::string_view command) const override {
    return command == "version" || command == "name" || command == "identifier" || command == "toolkit_version";
  }
  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    if (command == "version") call.reply.resolve(app.package().version.to_string());
    else if (command == "name") call.reply.resolve(app.package().name);
    else if (command == "identifier") call.reply.resolve(app.config().identifier);
    else if (command == "toolkit_version") call.reply.resolve(std::string(kToolkitVersion));
  }
  static constexpr std::string_view kToolkitVersion = "0.1.0";
};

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

std::vector<std::unique_ptr<Plugin>> builtin_groups(ManagedState& state) {
  std::vector<std::unique_ptr<Plugin>> groups;
  for (const char* name : {"path", "event", "window", "webview"}) groups.push_back(std::make_unique<NamedGroup>(name));
  groups.push_back(std::make_unique<AppGroup>());
  for (const char* name : {"resources", "image", "menu"}) groups.push_back(std::make_unique<NamedGroup>(name));
  state.emplace<ChannelDataQueue>();
  groups.push_back(std::make_unique<ChannelGroup>(state.get<ChannelDataQueue>()));
  return groups;
}

}  // namespace shell::groups
