// The notification plugin: desktop notifications; its page script routes the page's
// Notification interface here.

#include "shell/plugins/plugins.h"

#include <string>
#include <vector>

#include "shell/app/app.h"
#include "shell_js.h"

namespace shell::plugins {
namespace {

class NotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  std::vector<std::string> init_scripts() const override {
    std::string script = std::string(js::notification_init_js_text());
    const std::string placeholder = "__TEMPLATE_windows__";
    if (auto pos = script.find(placeholder); pos != std::string::npos) script.replace(pos, placeholder.size(), "false");
    return {script};
  }
};

}  // namespace

std::unique_ptr<Plugin> notification() { return std::make_unique<NotificationPlugin>(); }

}  // namespace shell::plugins
