#pragma once
// The user's and the application's standard folders, by the numeric codes that pages
// pass to "plugin:path|resolve_directory". On Linux they follow the XDG base-directory
// and user-directory conventions.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell::platform {

enum class BaseDirectory : std::int64_t {
  audio = 1, cache, config, data, local_data, document, download, picture, public_share, video, resource, temp,
  app_config, app_data, app_local_data, app_cache, app_log, desktop, executable, font, home, runtime, templates,
};

// What the lookup reads of the process's surroundings; the real one reads the process
// environment, the password database and the file system.
struct DirectorySources {
  std::function<std::optional<std::string>(const char* name)> env;
  std::function<std::optional<std::string>()> account_home;   // from the password database
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  std::function<bool(const std::string& path)> is_directory;
  std::function<std::optional<std::string>()> executable_path;

  static DirectorySources of_process();
};

// The folder a code names, or nothing for a number that is no code.
std::optional<BaseDirectory> base_directory_from_code(std::int64_t code);

// The folder's absolute path; `identifier` names the application's own folders. A folder
// that the user has not set up, or that the surroundings do not name, is an error text.
std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory, std::string_view identifier,
                                                               const DirectorySources& sources);

}  // namespace shell::platform
