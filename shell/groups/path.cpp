// The path command group: the standard folders by code, and path texts with their POSIX
// meaning. Nothing here touches the files the paths name.

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "shell/app/app.h"
#include "shell/app/command_args.h"
#include "shell/groups/group_factories.h"
#include "shell/groups/posix_path.h"
#include "shell/platform/directories.h"

namespace shell::groups {
namespace {

// Starts with a 4096-byte buffer and doubles it while getcwd fails with ERANGE; any other errno
// fails at once. The sizes run 4096, 8192 and so on up to 1048576, then 2097152 is tried; if that
// fails too, the size exceeds 1 << 20 and the call gives up.
std::expected<std::string, std::string> current_directory() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::unexpected(std::string("the current folder is not known"));
    buffer.resize(buffer.size() * 2);
  }
  // The string ends at the terminating NUL that getcwd wrote, not at the end of the buffer.
  return std::string(buffer.data());
}

class PathGroup : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  bool handles(std::string_view command) const override {
    for (std::string_view c : {"resolve_directory", "join", "normalize", "resolve", "dirname", "basename", "extname", "is_absolute"})
      if (command == c) return true;
    return false;
  }
  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    call.reply.settle(run(command, CommandArgs(command, call.payload), app));
  }

 private:
  // join and resolve read the "paths" string list, and every other command reads "path". Only
  // resolve reads the current folder, so a failing getcwd fails resolve alone.
  static std::expected<Json, std::string> run(std::string_view command, const CommandArgs& args, const AppHandle& app) {
    if (command == "resolve_directory") return resolve_directory(args, app);
    if (command == "join" || command == "resolve") {
      auto paths = args.strings("paths");
      if (!paths) return std::unexpected(paths.error());
      if (command == "join") return posix_path::join(*paths);
      auto cwd = current_directory();
      if (!cwd) return std::unexpected(cwd.error());
      return posix_path::resolve(*paths, *cwd);
    }
    auto path = args.string("path");
    if (!path) return std::unexpected(path.error());
    if (command == "normalize") return posix_path::normalize(*path);
    if (command == "dirname") return posix_path::dirname(*path);
    if (command == "extname") return posix_path::extname(*path);
    if (command == "is_absolute") return posix_path::is_absolute(*path);
    // basename
    auto ext = args.optional_string("ext");
    // An absent "ext" becomes "", which basename treats as no extension to remove.
    if (!ext) return std::unexpected(ext.error());
    return posix_path::basename(*path, ext->value_or(""));
  }

  // The directory code goes through the platform mapping, and the app's identifier is passed in
  // because some folders are resolved per app.
  static std::expected<Json, std::string> resolve_directory(const CommandArgs& args, const AppHandle& app) {
    auto code = args.i64("directory");
    if (!code) return std::unexpected(code.error());
    auto directory = platform::base_directory_from_code(*code);
    if (!directory)
      return std::unexpected("unknown directory code " + std::to_string(*code) + ": the codes are 1 to 23");
    auto folder = platform::resolve_base_directory(*directory, app.config().identifier,
                                                   platform::DirectorySources::of_process());
    if (!folder) return std::unexpected(folder.error());
    auto sub = args.optional_string("path");
    if (!sub) return std::unexpected(sub.error());
    // Without "path" the folder is answered as resolved. With one, join normalizes the whole text,
    // so "/home/u/.config" with "a/../b" gives "/home/u/.config/b".
    if (!*sub) return *folder;
    return posix_path::join({*folder, **sub});
  }
};

}  // namespace

// The group keeps no state, so the managed state is ignored.
std::unique_ptr<Plugin> path_group(ManagedState&) { return std::make_unique<PathGroup>(); }

}  // namespace shell::groups
