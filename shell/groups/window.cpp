// The window command group: what pages may learn about the windows and the screens, and
// the maximise toggle. Every window command takes the window's `label`; sizes and
// positions are physical pixels.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>

#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/app/command_args.h"
#include "shell/groups/group_factories.h"
#include "shell/groups/window_json.h"
#include "shell/platform/window_info.h"

namespace shell::groups {
namespace {

using platform::WindowFacts;

// Answers read from the window's facts, by command name.
const std::map<std::string_view, std::function<Json(const WindowFacts&)>, std::less<>>& fact_commands() {
  // The static local map is built once, on first use. std::less<> lets find and contains take a
  // string_view without building a key. Its keys decide which commands are answered from the
  // window's facts.
  static const std::map<std::string_view, std::function<Json(const WindowFacts&)>, std::less<>> commands = {
      {"inner_position", [](const WindowFacts& f) { return to_json(f.inner.position); }},
      {"inner_size", [](const WindowFacts& f) { return to_json(f.inner.size); }},
      {"outer_position", [](const WindowFacts& f) { return to_json(f.outer.position); }},
      {"outer_size", [](const WindowFacts& f) { return to_json(f.outer.size); }},
      {"scale_factor", [](const WindowFacts& f) { return Json(f.scale_factor); }},
      {"title", [](const WindowFacts& f) { return Json(f.title); }},
      {"theme", [](const WindowFacts& f) { return Json(f.theme == platform::Theme::dark ? "dark" : "light"); }},
      {"is_focused", [](const WindowFacts& f) { return Json(f.focused); }},
      {"is_visible", [](const WindowFacts& f) { return Json(f.visible); }},
      {"is_maximized", [](const WindowFacts& f) { return Json(f.maximized); }},
      {"is_minimized", [](const WindowFacts& f) { return Json(f.minimized); }},
      {"is_fullscreen", [](const WindowFacts& f) { return Json(f.fullscreen); }},
      {"is_decorated", [](const WindowFacts& f) { return Json(f.decorated); }},
      {"is_resizable", [](const WindowFacts& f) { return Json(f.resizable); }},
      {"is_closable", [](const WindowFacts& f) { return Json(f.closable); }},
      {"is_maximizable", [](const WindowFacts& f) { return Json(f.maximizable); }},
      {"is_minimizable", [](const WindowFacts& f) { return Json(f.minimizable); }},
      {"is_enabled", [](const WindowFacts& f) { return Json(f.enabled); }},
      {"is_always_on_top", [](const WindowFacts& f) { return Json(f.always_on_top); }},
      {"current_monitor", [](const WindowFacts& f) { return to_json(f.monitor); }},
  };
  return commands;
}

// Commands that name a macOS or Windows feature with no counterpart here.
bool unsupported(std::string_view command) { return command == "activity_name" || command == "scene_identifier"; }

// Commands that need no window.
bool screen_command(std::string_view command) {
  // These commands answer about screens or every window, so they read no "label".
  return command == "get_all_windows" || command == "available_monitors" || command == "primary_monitor" ||
         command == "monitor_from_point" || command == "cursor_position";
}

// A desktop coordinate in physical pixels: the window system holds them as 32-bit signed
// integers, so a number outside that range (or not finite) names no point it could have.
std::expected<std::int32_t, std::string> coordinate(const CommandArgs& args, std::string_view key) {
  // Any JSON number is accepted, fractions included. The check is written negated so that NaN
  // fails it, and the upper bound is high + 1.0 so that 2147483647.5 passes and is cut down to
  // 2147483647, while 2147483648 is refused.
  auto value = args.value(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_number())
    return std::unexpected(args.invalid(key, "invalid type: " + describe_json_value(**value) + ", expected a number"));
  const double number = (*value)->get<double>();
  constexpr double low = std::numeric_limits<std::int32_t>::min(), high = std::numeric_limits<std::int32_t>::max();
  if (!(std::isfinite(number) && number >= low && number < high + 1.0))
    return std::unexpected(args.invalid(key, "invalid value: " + describe_json_value(**value) +
                                                 ", expected a coordinate from -2147483648 to 2147483647"));
  // The cast truncates toward zero, so -3.7 becomes -3.
  return static_cast<std::int32_t>(number);
}

class WindowGroup : public Plugin {
 public:
  std::string_view name() const override { return "window"; }
  // A command is handled when it is a fact command, an unsupported name, a screen command or the
  // maximise toggle.
  bool handles(std::string_view command) const override {
    return fact_commands().contains(command) || unsupported(command) || screen_command(command) ||
           command == "internal_toggle_maximize";
  }

  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    // Unsupported names are refused before any argument is read, so even a call without a label
    // gets this reason.
    if (unsupported(command)) {
      call.reply.reject("not supported on this platform");
      return;
    }
    call.reply.settle(screen_command(command) ? screen(command, call, app) : on_window(command, call, app));
  }

 private:
  static std::expected<Json, std::string> screen(std::string_view command, CommandCall& call, const AppHandle& app) {
    if (command == "get_all_windows") {
      Json labels = Json::array();
      for (const auto& w : app.core().windows) labels.push_back(w->label());
      return labels;
    }
    if (command == "available_monitors") {
      Json list = Json::array();
      for (const auto& m : platform::monitors()) list.push_back(to_json(m));
      return list;
    }
    if (command == "primary_monitor") return to_json(platform::primary_monitor());
    if (command == "cursor_position") {
      auto position = platform::cursor_position();
      if (!position) return std::unexpected(position.error());
      return to_json(*position);
    }
    // monitor_from_point: the point is in physical pixels on the desktop.
    CommandArgs args(command, call.payload);
    auto x = coordinate(args, "x");
    if (!x) return std::unexpected(x.error());
    auto y = coordinate(args, "y");
    if (!y) return std::unexpected(y.error());
    platform::Position point{*x, *y};
    // Answers the first monitor whose area contains the point, or null when the point lies on
    // none.
    for (const auto& m : platform::monitors())
      if (m.area.contains(point)) return to_json(m);
    return Json();
  }

  static std::expected<Json, std::string> on_window(std::string_view command, CommandCall& call, const AppHandle& app) {
    CommandArgs args(command, call.payload);
    auto label = args.string("label");
    if (!label) return std::unexpected(label.error());
    auto window = app.window(*label);
    // The label must name an open window; web view labels are not looked up here.
    if (!window) return std::unexpected(no_window_text(*label));
    if (command == "internal_toggle_maximize") {
      auto done = platform::toggle_maximize(*window);
      if (!done) return std::unexpected(done.error());
      return Json();
    }
    auto facts = platform::window_facts(*window);
    if (!facts) return std::unexpected(facts.error());
    // This is reached only for commands that handles accepted and that are not unsupported, screen
    // or toggle commands, which leaves only keys of fact_commands, so find does not hit the end.
    return fact_commands().find(command)->second(*facts);
  }
};

}  // namespace

// The group keeps no state, so the managed state is ignored.
std::unique_ptr<Plugin> window_group(ManagedState&) { return std::make_unique<WindowGroup>(); }

}  // namespace shell::groups
