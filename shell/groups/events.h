#pragma once
// Events between the shell and its pages. A page listens for an event name with a target
// filter; the shell, a plugin or a page emits an event to a target, and every listener
// whose filter the target meets receives it. A listener belongs to the page load that
// made it and ends with it. An event reaches each page once, with its payload once and the
// list of that page's listeners to run, whatever their number.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/command.h"
#include "shell/app/page_ref.h"

namespace shell {

class AppHandle;

// How much a page may ask of events. Pages listen for a handful of events and send small
// payloads; these bounds leave ample room for that and keep what one page can make the
// main thread hold and send small. Events that the shell and its plugins send are not
// bounded.
inline constexpr std::size_t kMaxListenersPerPage = 10'000;         // at once, in one page load
inline constexpr std::size_t kMaxEventPayloadBytes = 1024 * 1024;  // a page's payload as JSON text

// Where an event goes, or which events a listener wants.
struct EventTarget {
  enum class Kind {
    any,             // every listener; as a listener's filter: events sent anywhere
    any_label,       // the window or the web view with this label
    window,          // the window with this label
    webview,         // the web view with this label
    webview_window,  // the window with this label and its web view of the same label
  };
  Kind kind = Kind::any;
  std::string label;

  static EventTarget any() { return {}; }
  static EventTarget window(std::string label) { return {Kind::window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {Kind::webview, std::move(label)}; }

  bool operator==(const EventTarget&) const = default;
};

// Whether an event sent to `sent` reaches a listener that listens with `filter`.
bool event_reaches(const EventTarget& filter, const EventTarget& sent);

// Event names hold letters, digits, "-", "/", ":" and "_", at least one of them.
bool is_valid_event_name(std::string_view name);
// The rejection text for a name that is not valid.
std::string invalid_event_name_text(std::string_view name);

// A page's target as it arrives in a call: a label text (the window or web view so
// named), or an object {kind: "Any"|"AnyLabel"|"Window"|"Webview"|"WebviewWindow", label}.
std::expected<EventTarget, std::string> event_target_from_json(const Json& value);

// Sends an event to every listener of a live page that the target reaches, with the JSON
// payload. Callable from any thread; delivery happens on the main thread, in the order of
// the calls made from one thread. An invalid event name sends nothing.
void emit_event(const AppHandle& app, const EventTarget& target, std::string_view event, const Json& payload);
// The same with the payload already written as JSON text.
void emit_event_text(const AppHandle& app, const EventTarget& target, std::string_view event, const std::string& payload_json);

// The listeners of all pages; lives under the application's managed state.
class EventListeners {
 public:
  struct Match {
    PageRef page;
    std::int64_t handler = 0;  // the page's callback id
    std::uint64_t id = 0;      // the listener's id, given back to the page with each event
  };

  // The new listener's id, or the reason when the page has kMaxListenersPerPage already.
  std::expected<std::uint64_t, std::string> add(const PageRef& page, std::string event, EventTarget filter,
                                                std::int64_t handler);
  // Removes one listener of this page; false when the page has none with this id.
  bool remove(const PageRef& page, std::string_view event, std::uint64_t id);
  // Every listener of this event that an event sent to `target` reaches.
  std::vector<Match> matching(std::string_view event, const EventTarget& target) const;
  // Ends all listeners of a page load that has gone.
  void drop_page(const PageRef& page);
  std::size_t size() const;
  std::size_t size_of(const PageRef& page) const;

 private:
  struct Listener {
    std::uint64_t id;
    PageRef page;
    std::string event;
    EventTarget filter;
    std::int64_t handler;
  };
  mutable std::mutex mutex_;  // emitters run on any thread, page calls on the main thread
  std::uint64_t next_id_ = 1;
  std::vector<Listener> listeners_;
  std::map<PageRef, std::size_t> per_page_;
};

// One event for one page load: the message its bridge reads,
// {"event": name, "payload": payload, "listeners": [[callback id, listener id], ...]}, in
// which the payload's text appears once and the listeners keep their order.
struct EventDelivery {
  PageRef page;
  std::string message;
};
// The deliveries of one event to the listeners it reaches: one for each page among them,
// in the order the pages first appear.
std::vector<EventDelivery> event_deliveries(const std::vector<EventListeners::Match>& matches, std::string_view event,
                                            const std::string& payload_json);

}  // namespace shell
