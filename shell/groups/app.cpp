// The app command group: queries about the application itself, and listeners for the
// application's own events, which reach pages through the event group.

#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/app/command_args.h"
#include "shell/groups/events.h"
#include "shell/groups/group_factories.h"
#include "shell/platform/main_loop_wait.h"

namespace shell::groups {
namespace {

// Sent to every page that listens when the program is about to quit; payload null.
constexpr std::string_view kExitEvent = "weft://app-exit";

// How long the end waits for listening pages to run their handlers (and the calls these
// make) before the windows close.
constexpr std::chrono::milliseconds kExitGrace{300};

void announce_exit(const AppHandle& app) {
  auto listeners = app.state<EventListeners>();
  if (!listeners || listeners->matching(kExitEvent, EventTarget::any()).empty()) return;
  emit_event(app, EventTarget::any(), kExitEvent, Json());
  platform::run_main_loop_for(kExitGrace);
}

class AppGroup : public Plugin {
 public:
  explicit AppGroup(std::shared_ptr<EventListeners> listeners) : listeners_(std::move(listeners)) {}
  std::string_view name() const override { return "app"; }
  // The pages hear of the end first, before the program's own end work.
  std::expected<void, std::string> initialize(const AppHandle& app, const Json&) override {
    auto& hooks = app.core().end_hooks;
    hooks.insert(hooks.begin(), announce_exit);
    return {};
  }
  bool handles(std::string_view command) const override {
    return command == "version" || command == "name" || command == "identifier" || command == "toolkit_version" ||
           command == "bundle_type" || command == "supports_multiple_windows" || command == "register_listener" ||
           command == "remove_listener";
  }
  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    if (command == "version") call.reply.resolve(app.package().version.to_string());
    else if (command == "name") call.reply.resolve(app.package().name);
    else if (command == "identifier") call.reply.resolve(app.config().identifier);
    else if (command == "toolkit_version") call.reply.resolve(std::string(kToolkitVersion));
    // The program runs from its build or an installed copy, never from a package format
    // it could name (an AppImage, a .deb, ...): no bundle type.
    else if (command == "bundle_type") call.reply.resolve(Json());
    // The platform layer opens any number of windows.
    else if (command == "supports_multiple_windows") call.reply.resolve(true);
    else {
      call.reply.settle(listener_command(command, call));
    }
  }
  static constexpr std::string_view kToolkitVersion = "0.1.0";

 private:
  // register_listener {event, handler} answers the listener's id; remove_listener
  // {event, id} ends it (a second time does nothing).
  std::expected<Json, std::string> listener_command(std::string_view command, CommandCall& call) {
    CommandArgs args(command, call.payload);
    auto event = args.string("event");
    if (!event) return std::unexpected(event.error());
    if (*event != kExitEvent)
      return std::unexpected(args.invalid("event", "unknown application event \"" + *event + "\", expected \"" +
                                                       std::string(kExitEvent) + "\""));
    if (command == "register_listener") {
      auto handler = args.i64("handler");
      if (!handler) return std::unexpected(handler.error());
      return listeners_->add(call.page, *event, EventTarget::any(), *handler);
    }
    auto id = args.u64("id");
    if (!id) return std::unexpected(id.error());
    listeners_->remove(call.page, *event, *id);
    return Json();
  }

  std::shared_ptr<EventListeners> listeners_;
};

}  // namespace

std::unique_ptr<Plugin> app_group(ManagedState& state) {
  return std::make_unique<AppGroup>(state.get<EventListeners>());
}

}  // namespace shell::groups
