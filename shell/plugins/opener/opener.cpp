// The opener plugin: opens addresses with the system's default handler and reveals items
// in the file manager; its link-click script is on with default settings.
//
// open_url opens only what the opener's URL rules allow (the access tables' "opener" scope),
// unchanged; a request that names an application is covered by no rule and is refused.
// reveal_item_in_dir asks the file manager to show the items, and opens their folders with
// the default handler when no file manager answers.

#include "shell/plugins/plugins.h"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/acl/scope.h"
#include "shell/app/app.h"
#include "shell/app/command_args.h"
#include "shell/plugins/opener/desktop_launcher.h"
#include "shell_js.h"

namespace shell::plugins {
namespace {

std::string file_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(std::unique_ptr<DesktopLauncher> launcher) : launcher_(std::move(launcher)) {}

  std::string_view name() const override { return "opener"; }
  std::vector<std::string> init_scripts() const override { return {std::string(js::opener_links_js_text())}; }
  bool handles(std::string_view command) const override {
    return command == "open_url" || command == "reveal_item_in_dir";
  }

  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    if (command == "open_url") open_url(call, app);
    else reveal_item_in_dir(call);
  }

 private:
  void open_url(CommandCall& call, const AppHandle& app) {
    CommandArgs args("open_url", call.payload);
    auto url = args.string("url");
    if (!url) return call.reply.reject(url.error());
    auto named = args.optional_string("with");
    if (!named) return call.reply.reject(named.error());
    const std::optional<std::string>& with = *named;
    const std::string& address = *url;
    const acl::GroupScope* rules = app.context().authority ? app.context().authority->group_scope("opener") : nullptr;
    if (!rules || !acl::opener_url_allowed(*rules, address, with)) {
      if (with) return call.reply.reject("Not allowed to open url " + address + " with " + *with);
      return call.reply.reject("Not allowed to open url " + address);
    }
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    launcher_->open_uri(address, [reply, address](std::expected<void, std::string> done) {
      if (done) reply->resolve(nullptr);
      else reply->reject("Failed to open url " + address + ": " + done.error());
    });
  }

  void reveal_item_in_dir(CommandCall& call) {
    CommandArgs args("reveal_item_in_dir", call.payload);
    auto paths = args.strings("paths");
    if (!paths) return call.reply.reject(paths.error());
    if (paths->empty()) return call.reply.reject(args.invalid("paths", "expected at least one path"));
    std::vector<std::string> uris, folders;
    std::set<std::string> seen_folders;
    for (const std::string& given : *paths) {
      if (given.empty()) return call.reply.reject(args.invalid("paths", "an empty path names no item"));
      std::error_code error;
      std::filesystem::path path = std::filesystem::absolute(given, error);
      if (error || !std::filesystem::exists(path, error))
        return call.reply.reject("Failed to reveal " + given + ": the path does not exist");
      path = path.lexically_normal();
      if (!path.has_filename()) path = path.parent_path();  // "/a/b/" names the folder b
      uris.push_back(file_uri(path.string()));
      std::string folder = file_uri(path.parent_path().string());
      if (seen_folders.insert(folder).second) folders.push_back(folder);
    }
    DesktopLauncher* launcher = launcher_.get();
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    launcher_->show_items(uris, [launcher, folders, reply](std::expected<void, std::string> shown) {
      if (shown) return reply->resolve(nullptr);
      // No file manager answered: open the folders that hold the items instead.
      open_folders(launcher, folders, 0, reply);
    });
  }

  static void open_folders(DesktopLauncher* launcher, std::vector<std::string> folders, std::size_t next,
                           std::shared_ptr<Reply> reply) {
    if (next == folders.size()) return reply->resolve(nullptr);
    std::string folder = folders[next];
    launcher->open_uri(folder, [launcher, folders, next, reply, folder](std::expected<void, std::string> opened) {
      if (!opened) return reply->reject("Failed to reveal " + folder + ": " + opened.error());
      open_folders(launcher, folders, next + 1, reply);
    });
  }

  std::unique_ptr<DesktopLauncher> launcher_;  // lives as long as the application
};

}  // namespace

std::unique_ptr<Plugin> opener_with(std::unique_ptr<DesktopLauncher> launcher) {
  return std::make_unique<OpenerPlugin>(std::move(launcher));
}

std::unique_ptr<Plugin> opener() { return opener_with(gio_desktop_launcher()); }

}  // namespace shell::plugins
