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

// any_label and webview_window each name both a window and a web view, so they overlap with either
// single kind.
bool names_window(EventTarget::Kind k) {
  return k == EventTarget::Kind::window || k == EventTarget::Kind::any_label || k == EventTarget::Kind::webview_window;
}
bool names_webview(EventTarget::Kind k) {
  return k == EventTarget::Kind::webview || k == EventTarget::Kind::any_label || k == EventTarget::Kind::webview_window;
}


}  // namespace

bool event_reaches(const EventTarget& filter, const EventTarget& sent) {
  using Kind = EventTarget::Kind;
  // any on either side matches before labels are compared, so an empty label never matters then.
  if (filter.kind == Kind::any || sent.kind == Kind::any) return true;
  if (filter.label != sent.label) return false;
  // Example: filter {webview_window, "main"} and sent {window, "main"}: labels equal, both name a
  // window, so it reaches; filter {webview, "main"} with sent {window, "main"} passes neither test
  // and does not.
  return (names_window(filter.kind) && names_window(sent.kind)) || (names_webview(filter.kind) && names_webview(sent.kind));
}

bool is_valid_event_name(std::string_view name) {
  // Checked byte by byte, so any non-ASCII byte fails the name, and an empty name fails too.
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::string invalid_event_name_text(std::string_view name) {
  // The name is dumped with invalid UTF-8 replaced rather than throwing, so even a malformed name
  // yields a readable rejection.
  return "invalid event name " + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) +
         ": only letters, digits, '-', '/', ':' and '_' are allowed";
}

std::expected<EventTarget, std::string> event_target_from_json(const Json& value) {
  using Kind = EventTarget::Kind;
  // A bare string is read as any_label: the window or the web view with that label.
  if (value.is_string()) return EventTarget{Kind::any_label, value.get<std::string>()};
  if (!value.is_object()) return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a target");
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return std::unexpected(std::string("a target needs a kind"));
  const std::string& name = kind->get_ref<const std::string&>();
  // Any needs no label; a label given alongside it is ignored.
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
  // Reached only when the kind text matches none of the labelled kinds.
  return std::unexpected("unknown target kind " + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) +
                         ", expected Any, AnyLabel, Window, Webview or WebviewWindow");
}

std::expected<std::uint64_t, std::string> EventListeners::add(const PageRef& page, std::string event, EventTarget filter,
                                                              std::int64_t handler) {
  std::lock_guard lock(mutex_);
  // operator[] creates a zero count the first time a page adds; the check and the increment happen
  // under one lock, so concurrent adds cannot both pass the limit.
  std::size_t& count = per_page_[page];
  if (count >= kMaxListenersPerPage)
    return std::unexpected("too many event listeners: a page may have " + std::to_string(kMaxListenersPerPage) +
                           " at once; unlisten some first");
  ++count;
  // One counter serves all pages, so a listener id is unique across pages.
  std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{id, page, std::move(event), std::move(filter), handler});
  return id;
}

bool EventListeners::remove(const PageRef& page, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // A listener goes only when id, page and event all match, so one page cannot end another page's
  // listener.
  auto it = std::ranges::find_if(listeners_, [&](const Listener& l) { return l.id == id && l.page == page && l.event == event; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  // The count is decremented and erased at zero, so per_page_ holds no pages without listeners.
  if (auto count = per_page_.find(page); count != per_page_.end() && --count->second == 0) per_page_.erase(count);
  return true;
}

std::vector<EventListeners::Match> EventListeners::matching(std::string_view event, const EventTarget& target) const {
  std::lock_guard lock(mutex_);
  std::vector<Match> out;
  // Matches are copied out under the lock so the caller delivers without holding it; they keep the
  // order listeners were added.
  for (const Listener& l : listeners_)
    if (l.event == event && event_reaches(l.filter, target)) out.push_back(Match{l.page, l.handler, l.id});
  return out;
}

void EventListeners::drop_page(const PageRef& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.page == page; });
  // Dropping the count as well gives a later page load with an equal PageRef a fresh limit.
  per_page_.erase(page);
}

std::size_t EventListeners::size() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

std::size_t EventListeners::size_of(const PageRef& page) const {
  std::lock_guard lock(mutex_);
  auto count = per_page_.find(page);
  return count == per_page_.end() ? 0 : count->second;
}

// Example: matches (A,h1,1), (B,h2,2), (A,h3,3) give two deliveries, A with listeners
// [[h1,1],[h3,3]] and B with [[h2,2]].
std::vector<EventDelivery> event_deliveries(const std::vector<EventListeners::Match>& matches, std::string_view event,
                                            const std::string& payload_json) {
  // Each page's listeners, in order; a web view has one page load at a time, so the pages
  // are few and a list serves.
  std::vector<std::pair<PageRef, std::string>> pages;
  for (const auto& m : matches) {
    auto page = std::ranges::find(pages, m.page, &std::pair<PageRef, std::string>::first);
    // A page not yet seen is appended, which keeps pages in first-appearance order.
    if (page == pages.end()) page = pages.insert(pages.end(), {m.page, ""});
    std::string& list = page->second;
    if (!list.empty()) list += ',';
    list += '[';
    list += std::to_string(m.handler);
    list += ',';
    list += std::to_string(m.id);
    list += ']';
  }
  // The event name goes through Json so it is quoted and escaped; payload_json is inserted as it
  // stands and must already be JSON text.
  const std::string head = "{\"event\":" + Json(event).dump() + ",\"payload\":";
  std::vector<EventDelivery> out;
  out.reserve(pages.size());
  for (auto& [page, list] : pages) {
    std::string message;
    // The 20 spare bytes cover the fixed text after the payload: ",\"listeners\":[" is 14 and "]}"
    // is 2.
    message.reserve(head.size() + payload_json.size() + list.size() + 20);
    message += head;
    message += payload_json;
    message += ",\"listeners\":[";
    message += list;
    message += "]}";
    out.push_back(EventDelivery{page, std::move(message)});
  }
  return out;
}

void emit_event_text(const AppHandle& app, const EventTarget& target, std::string_view event, const std::string& payload_json) {
  // Checked here too because emit_event_text is called directly, not only through emit_event.
  if (!is_valid_event_name(event)) return;
  auto listeners = app.state<EventListeners>();
  if (!listeners) return;
  auto matches = listeners->matching(event, target);
  // With no listeners, no message is built at all.
  if (matches.empty()) return;
  for (auto& delivery : event_deliveries(matches, event, payload_json))
    ipc::deliver_message(app, delivery.page, std::move(delivery.message));
}

void emit_event(const AppHandle& app, const EventTarget& target, std::string_view event, const Json& payload) {
  if (!is_valid_event_name(event)) return;
  // The name is checked before the payload is written, so an invalid name costs no serialisation;
  // invalid UTF-8 in the payload is replaced instead of throwing.
  emit_event_text(app, target, event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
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
    // All four commands need a valid event name before anything else is read.
    if (!is_valid_event_name(*event)) return std::unexpected(invalid_event_name_text(*event));

    if (command == "listen") {
      auto target = target_argument(args);
      if (!target) return std::unexpected(target.error());
      auto handler = args.i64("handler");
      if (!handler) return std::unexpected(handler.error());
      // add can refuse at the per-page limit; that reason becomes the rejection.
      return listeners_->add(call.page, std::move(*event), std::move(*target), *handler);
    }
    if (command == "unlisten") {
      auto id = args.u64("eventId");
      if (!id) return std::unexpected(id.error());
      // remove's false result is ignored, so an unknown id also answers null.
      listeners_->remove(call.page, *event, *id);  // unlistening twice is harmless
      return Json();
    }
    // emit sends to every listener; emit_to replaces this with the given target.
    EventTarget target = EventTarget::any();
    if (command == "emit_to") {
      auto given = target_argument(args);
      if (!given) return std::unexpected(given.error());
      target = std::move(*given);
    }
    // Written out once, whatever the number of listeners it goes to.
    const Json* payload = args.optional("payload");
    // A missing payload is sent as null; the size bound applies only here, to page payloads, not
    // to events emitted through emit_event.
    const std::string text = payload ? payload->dump(-1, ' ', false, Json::error_handler_t::replace) : "null";
    if (text.size() > kMaxEventPayloadBytes)
      return std::unexpected("the payload of event " + Json(*event).dump() + " is " + std::to_string(text.size()) +
                             " bytes as JSON, more than the " + std::to_string(kMaxEventPayloadBytes) +
                             " an event may carry");
    emit_event_text(app, target, *event, text);
    return Json();
  }

  static std::expected<EventTarget, std::string> target_argument(const CommandArgs& args) {
    auto value = args.value("target");
    if (!value) return std::unexpected(value.error());
    auto target = event_target_from_json(**value);
    // The parse error is wrapped by args.invalid so the rejection names the target argument.
    if (!target) return std::unexpected(args.invalid("target", target.error()));
    return target;
  }

  std::shared_ptr<EventListeners> listeners_;
};

}  // namespace

std::unique_ptr<Plugin> event_group(ManagedState& state) {
  // Placed in the managed state first, so this group, app_group and emit_event through app.state
  // all share one EventListeners.
  state.emplace<EventListeners>();
  return std::make_unique<EventGroup>(state.get<EventListeners>());
}

}  // namespace groups
}  // namespace shell
