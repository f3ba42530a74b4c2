// The opener plugin: opens addresses with the system's default handler and reveals items
// in the file manager; its link-click script is on with default settings.

#include "shell/plugins/plugins.h"

#include <string>
#include <vector>

#include "shell/app/app.h"
#include "shell_js.h"

namespace shell::plugins {
namespace {

class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::vector<std::string> init_scripts() const override { return {std::string(js::opener_links_js_text())}; }
};

}  // namespace

std::unique_ptr<Plugin> opener() { return std::make_unique<OpenerPlugin>(); }

}  // namespace shell::plugins
