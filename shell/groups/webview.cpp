// The webview command group: the web views of the windows, where they sit and how large
// they are (physical pixels), and the inspector. Commands take the web view's `label`.

#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/app/command_args.h"
#include "shell/groups/group_factories.h"
#include "shell/groups/window_json.h"
#include "shell/platform/window_info.h"

namespace shell::groups {
namespace {

class WebviewGroup : public Plugin {
 public:
  std::string_view name() const override { return "webview"; }
  bool handles(std::string_view command) const override {
    return command == "get_all_webviews" || command == "webview_position" || command == "webview_size" ||
           command == "internal_toggle_devtools";
  }

  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    call.reply.settle(answer_for(command, call, app));
  }

 private:
  // get_all_webviews reads no arguments. Every other command reads "label" and maps it through
  // window_of_webview to the window that holds the web view.
  static std::expected<Json, std::string> answer_for(std::string_view command, CommandCall& call, const AppHandle& app) {
    if (command == "get_all_webviews") {
      Json list = Json::array();
      // Each window has exactly one web view, so every list entry pairs the web view's label with
      // its window's label.
      for (const auto& w : app.core().windows) list.push_back({{"label", w->webview().label()}, {"windowLabel", w->label()}});
      return list;
    }
    CommandArgs args(command, call.payload);
    auto label = args.string("label");
    if (!label) return std::unexpected(label.error());
    auto window = window_of_webview(app, *label);
    if (!window) return std::unexpected(no_webview_text(*label));
    if (command == "internal_toggle_devtools") {
      auto done = platform::toggle_devtools(*window);
      if (!done) return std::unexpected(done.error());
      // The toggle answers null once the platform has done it.
      return Json();
    }
    auto facts = platform::window_facts(*window);
    if (!facts) return std::unexpected(facts.error());
    if (command == "webview_position") return to_json(facts->webview);
    // webview_size answers the window's inner size; webview_position reads the separate webview
    // field of the facts.
    return to_json(facts->inner.size);
  }
};

}  // namespace

// The group keeps no state, so the managed state is ignored.
std::unique_ptr<Plugin> webview_group(ManagedState&) { return std::make_unique<WebviewGroup>(); }

}  // namespace shell::groups
