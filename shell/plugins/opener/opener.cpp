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
#include "shell/plugins/opener/desktop_launcher.h"
#include "shell_js.h"

namespace shell::plugins {
namespace {

std::string invalid(std::string_view key, std::string_view command, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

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
    const Json* args = std::get_if<Json>(&call.payload);
    if (!args || !args->is_object()) return call.reply.reject("invalid args for command " + std::string(command) + ": expected an object");
    if (command == "open_url") open_url(*args, call, app);
    else reveal_item_in_dir(*args, call);
  }

 private:
  void open_url(const Json& args, CommandCall& call, const AppHandle& app) {
    auto url = args.find("url");
    if (url == args.end()) return call.reply.reject(invalid("url", "open_url", "command open_url missing required key url"));
    if (!url->is_string()) return call.reply.reject(invalid("url", "open_url", "expected a string, got " + url->dump()));
    std::optional<std::string> with;
    if (auto w = args.find("with"); w != args.end() && !w->is_null()) {
      if (!w->is_string()) return call.reply.reject(invalid("with", "open_url", "expected a string, got " + w->dump()));
      with = w->get<std::string>();
    }
    const std::string& address = url->get_ref<const std::string&>();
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

  void reveal_item_in_dir(const Json& args, CommandCall& call) {
    auto paths = args.find("paths");
    if (paths == args.end())
      return call.reply.reject(invalid("paths", "reveal_item_in_dir", "command reveal_item_in_dir missing required key paths"));
    if (!paths->is_array() || paths->empty())
      return call.reply.reject(invalid("paths", "reveal_item_in_dir", "expected a non-empty list of paths"));
    std::vector<std::string> uris, folders;
    std::set<std::string> seen_folders;
    for (const auto& p : *paths) {
      if (!p.is_string() || p.get_ref<const std::string&>().empty())
        return call.reply.reject(invalid("paths", "reveal_item_in_dir", "expected a list of paths, got " + p.dump()));
      std::error_code error;
      std::filesystem::path path = std::filesystem::absolute(p.get<std::string>(), error);
      if (error || !std::filesystem::exists(path, error))
        return call.reply.reject("Failed to reveal " + p.get<std::string>() + ": the path does not exist");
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

std::unique_ptr<Plugin> opener() { return std::make_unique<OpenerPlugin>(gio_desktop_launcher()); }

}  // namespace shell::plugins
