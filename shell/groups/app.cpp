// The app command group: queries about the application itself.

#include "shell/app/app.h"
#include "shell/groups/group_factories.h"

namespace shell::groups {
namespace {

class AppGroup : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool handles(std::string_view command) const override {
    return command == "version" || command == "name" || command == "identifier" || command == "toolkit_version" ||
           command == "bundle_type" || command == "supports_multiple_windows";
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
  }
  static constexpr std::string_view kToolkitVersion = "0.1.0";
};

}  // namespace

std::unique_ptr<Plugin> app_group(ManagedState&) { return std::make_unique<AppGroup>(); }

}  // namespace shell::groups
