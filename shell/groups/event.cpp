// The event command group: pages listen for events, stop listening, and emit events to
// all listeners or to a target; the shell and its plugins emit through emit_event.

#include <algorithm>

#include "shell/app/app.h"
#include "shell/app/command_args.h"
#include "shell/groups/events.h"
#include "shell/groups/group_factories.h"
#include "shell/ipc/channel.h"

namespace shell {
namespace {

bool names_window(EventTarget::Kind k) {
  return k == EventTarget::Kind::window || k == EventTarget::Kind::any_label || k == EventTarget::Kind::webview_window;
}
bool names_webview(EventTarget::Kind k) {
  return k == EventTarget::Kind::webview || k == EventTarget::Kind::any_label || k == EventTarget::Kind::webview_window;
}

void deliver(const AppHandle& app, const EventListeners::Match& match, std::string_view event, const std::string& payload) {
  std::string text = "{\"event\":" + Json(event).dump() + ",\"id\":" + std::to_string(match.id) + ",\"payload\":" + payload + "}";
  ipc::deliver_callback(app, match.page, match.handler, std::move(text));
}

}  // namespace

bool event_reaches(const EventTarget& filter, const EventTarget& sent) {
  using Kind = EventTarget::Kind;
  if (filter.kind == Kind::any || sent.kind == Kind::any) return true;
  if (filter.label != sent.label) return false;
  return (names_window(filter.kind) && names_window(sent.kind)) || (names_webview(filter.kind) && names_webview(sent.kind));
}

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::string invalid_event_name_text(std::string_view name) {
  return "invalid event name " + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) +
         ": only letters, digits, '-', '/', ':' and '_' are allowed";
}

std::expected<EventTarget, std::string> event_target_from_json(const Json& value) {
  using Kind = EventTarget::Kind;
  if (value.is_string()) return EventTarget{Kind::any_label, value.get<std::string>()};
  if (!value.is_object()) return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a target");
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return std::unexpected(std::string("a target needs a kind"));
  const std::string& name = kind->get_ref<const std::string&>();
  if (name == "Any") return EventTarget::any();
  static constexpr std::pair<std::string_view, Kind> labelled[] = {
      {"AnyLabel", Kind::any_label}, {"Window", Kind::window}, {"Webview", Kind::webview}, {"WebviewWindow", Kind::webview_window}};
  for (const auto& [text, k] : labelled) {
    if (name != text) continue;
    auto label = value.find("label");
    if (label == value.end() || !label->is_string())
      return std::unexpected("a target of kind " + name + " needs a label");
    return EventTarget{k, label->get<std::string>()};
  }
  return std::unexpected("unknown target kind " + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) +
                         ", expected Any, AnyLabel, Window, Webview or WebviewWindow");
}

std::uint64_t EventListeners::add(const PageRef& page, std::string event, EventTarget filter, std::int64_t handler) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{id, page, std::move(event), std::move(filter), handler});
  return id;
}

bool EventListeners::remove(const PageRef& page, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = std::ranges::find_if(listeners_, [&](const Listener& l) { return l.id == id && l.page == page && l.event == event; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

std::vector<EventListeners::Match> EventListeners::matching(std::string_view event, const EventTarget& target) const {
  std::lock_guard lock(mutex_);
  std::vector<Match> out;
  for (const Listener& l : listeners_)
    if (l.event == event && event_reaches(l.filter, target)) out.push_back(Match{l.page, l.handler, l.id});
  return out;
}

void EventListeners::drop_page(const PageRef& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.page == page; });
}

std::size_t EventListeners::size() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

void emit_event(const AppHandle& app, const EventTarget& target, std::string_view event, const Json& payload) {
  if (!is_valid_event_name(event)) return;
  auto listeners = app.state<EventListeners>();
  if (!listeners) return;
  auto matches = listeners->matching(event, target);
  if (matches.empty()) return;
  const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (const auto& m : matches) deliver(app, m, event, text);
}

namespace groups {
namespace {

class EventGroup : public Plugin {
 public:
  explicit EventGroup(std::shared_ptr<EventListeners> listeners) : listeners_(std::move(listeners)) {}
  std::string_view name() const override { return "event"; }
  bool handles(std::string_view command) const override {
    return command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to";
  }
  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    call.reply.settle(run(command, call, app));
  }
  void page_gone(const PageRef& page, const AppHandle&) override { listeners_->drop_page(page); }

 private:
  std::expected<Json, std::string> run(std::string_view command, CommandCall& call, const AppHandle& app) {
    CommandArgs args(command, call.payload);
    auto event = args.string("event");
    if (!event) return std::unexpected(event.error());
    if (!is_valid_event_name(*event)) return std::unexpected(invalid_event_name_text(*event));

    if (command == "listen") {
      auto target = target_argument(args);
      if (!target) return std::unexpected(target.error());
      auto handler = args.i64("handler");
      if (!handler) return std::unexpected(handler.error());
      return listeners_->add(call.page, std::move(*event), std::move(*target), *handler);
    }
    if (command == "unlisten") {
      auto id = args.u64("eventId");
      if (!id) return std::unexpected(id.error());
      listeners_->remove(call.page, *event, *id);  // unlistening twice is harmless
      return Json();
    }
    const Json* payload = args.optional("payload");
    const Json none;
    if (command == "emit") {
      emit_event(app, EventTarget::any(), *event, payload ? *payload : none);
      return Json();
    }
    auto target = target_argument(args);  // emit_to
    if (!target) return std::unexpected(target.error());
    emit_event(app, *target, *event, payload ? *payload : none);
    return Json();
  }

  static std::expected<EventTarget, std::string> target_argument(const CommandArgs& args) {
    auto value = args.value("target");
    if (!value) return std::unexpected(value.error());
    auto target = event_target_from_json(**value);
    if (!target) return std::unexpected(args.invalid("target", target.error()));
    return target;
  }

  std::shared_ptr<EventListeners> listeners_;
};

}  // namespace

std::unique_ptr<Plugin> event_group(ManagedState& state) {
  state.emplace<EventListeners>();
  return std::make_unique<EventGroup>(state.get<EventListeners>());
}

}  // namespace groups
}  // namespace shell
