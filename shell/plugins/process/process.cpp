// The process plugin: exiting and restarting the program.

#include "shell/plugins/plugins.h"

#include "shell/app/app.h"

namespace shell::plugins {
namespace {

class ProcessPlugin : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
};

}  // namespace

std::unique_ptr<Plugin> process() { return std::make_unique<ProcessPlugin>(); }

}  // namespace shell::plugins
