#pragma once
// A plugin, or a built-in command group: a named set of "plugin:<name>|<command>" commands,
// optional page scripts, and an initialisation step that receives the plugin's settings.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/command.h"

namespace shell {

class AppHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called once while the application is built, with the plugin's own section of the
  // configuration's plugin settings (null when there is none).
  virtual std::expected<void, std::string> initialize(const AppHandle& /*app*/, const Json& /*settings*/) { return {}; }
  // Scripts added to every page's start-up scripts after the shell's own.
  virtual std::vector<std::string> init_scripts() const { return {}; }
  virtual bool handles(std::string_view /*command*/) const { return false; }
  // Answers one call of a command that handles() accepted.
  virtual void invoke(std::string_view /*command*/, CommandCall& call, const AppHandle& /*app*/) {
    call.reply.reject("not implemented");
  }
  // Called on the main thread when a page load has ended (reload, navigation, failed load,
  // web view closed): whatever the plugin holds for that page goes now.
  virtual void page_gone(const PageRef& /*page*/, const AppHandle& /*app*/) {}
};

}  // namespace shell
