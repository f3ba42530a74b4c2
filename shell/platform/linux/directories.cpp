// Standard folders on Linux: the XDG base directories from the environment, the user
// directories from "user-dirs.dirs" in the configuration folder.

#include "shell/platform/directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace shell::platform {
namespace {

// Drops every trailing slash but keeps a lone root, so "/home/u//" becomes "/home/u" and "/" stays
// "/"; each folder built below appends "/" plus a name, so this keeps the joins to a single slash.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An XDG variable counts only when it holds an absolute path.
std::optional<std::string> absolute_env(const DirectorySources& sources, const char* name) {
  // The value comes through the sources' env function rather than the process environment
  // directly, so whatever DirectorySources is passed decides it.
  auto value = sources.env(name);
  // Empty and relative values are treated like an unset variable: XDG_CONFIG_HOME="cfg" makes the
  // caller fall back to the folder under home.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return without_trailing_slashes(*value);
}

std::expected<std::string, std::string> home(const DirectorySources& sources) {
  // HOME takes precedence over the account record, and the account's folder is accepted only when
  // it too is an absolute path.
  if (auto h = absolute_env(sources, "HOME")) return *h;
  if (auto h = sources.account_home(); h && !h->empty() && h->front() == '/') return without_trailing_slashes(*h);
  return std::unexpected(std::string("the home folder is not known: HOME is not set and the account names none"));
}

std::expected<std::string, std::string> under_home(const DirectorySources& sources, const char* variable,
                                                   const char* fallback) {
  // An absolute variable is used as it stands; otherwise the fallback goes under home, so with
  // XDG_CACHE_HOME unset and HOME=/home/u the result is /home/u/.cache.
  if (auto v = absolute_env(sources, variable)) return *v;
  auto h = home(sources);
  // A missing home folder is passed on with its own error text.
  if (!h) return h;
  return *h + "/" + fallback;
}

std::expected<std::string, std::string> config_home(const DirectorySources& s) {
  return under_home(s, "XDG_CONFIG_HOME", ".config");
}
std::expected<std::string, std::string> data_home(const DirectorySources& s) {
  return under_home(s, "XDG_DATA_HOME", ".local/share");
}
std::expected<std::string, std::string> cache_home(const DirectorySources& s) {
  return under_home(s, "XDG_CACHE_HOME", ".cache");
}

// The value of XDG_<key>_DIR in user-dirs.dirs: "$HOME/..." or an absolute path, in
// double quotes. Anything else on the line makes it not count.
std::optional<std::string> user_dirs_entry(const std::string& text, const std::string& key, const std::string& home) {
  // The name must start the line after optional blanks; then come optional blanks, '=', optional
  // blanks and a double-quoted value. A key such as XDG_MUSIC_DIRX fails here because its next
  // character is not '='.
  const std::string name = "XDG_" + key + "_DIR";
  std::optional<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, name.size(), name) != 0) continue;
    at = line.find_first_not_of(" \t", at + name.size());
    if (at == std::string::npos || line[at] != '=') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"') continue;
    // The value ends at the first closing quote, and no escapes are read inside it.
    std::size_t close = line.find('"', at + 1);
    if (close == std::string::npos) continue;
    std::string value = line.substr(at + 1, close - at - 1);
    // substr(5) removes "$HOME" and keeps the slash: "$HOME/Music" with home /home/u gives
    // "/home/u/Music". "$HOME" alone gives home itself, which user_directory treats as switched
    // off.
    if (value == "$HOME" || value.starts_with("$HOME/")) value = home + value.substr(5);
    else if (value.empty() || value.front() != '/') continue;
    found = without_trailing_slashes(value);  // the last valid line wins, as in a shell
  }
  return found;
}

struct UserDirectory {
  BaseDirectory code;
  const char* key;       // XDG_<key>_DIR
  const char* fallback;  // the folder's usual name in the home folder
  const char* name;      // for error texts
};

// Eight entries. resolve_base_directory searches this table before its switch, so these codes
// never reach the switch.
constexpr UserDirectory kUserDirectories[] = {
    {BaseDirectory::audio, "MUSIC", "Music", "music"},
    {BaseDirectory::document, "DOCUMENTS", "Documents", "documents"},
    {BaseDirectory::download, "DOWNLOAD", "Downloads", "download"},
    {BaseDirectory::picture, "PICTURES", "Pictures", "pictures"},
    {BaseDirectory::public_share, "PUBLICSHARE", "Public", "public"},
    {BaseDirectory::video, "VIDEOS", "Videos", "videos"},
    {BaseDirectory::desktop, "DESKTOP", "Desktop", "desktop"},
    {BaseDirectory::templates, "TEMPLATES", "Templates", "templates"},
};

// Home is resolved first, then the config folder, and an error from either ends the lookup. An
// unreadable user-dirs.dirs and a missing entry both lead to the usual folder name.
std::expected<std::string, std::string> user_directory(const UserDirectory& d, const DirectorySources& sources) {
  auto h = home(sources);
  if (!h) return h;
  auto config = config_home(sources);
  if (!config) return config;
  if (auto text = sources.read_file(*config + "/user-dirs.dirs")) {
    if (auto entry = user_dirs_entry(*text, d.key, *h)) {
      // The comparison is made after trailing slashes are removed, so XDG_DESKTOP_DIR="$HOME/"
      // also counts as switched off.
      if (*entry == *h)
        return std::unexpected(std::string("the ") + d.name + " folder is switched off (XDG_" + d.key +
                               "_DIR is the home folder)");
      return *entry;
    }
  }
  std::string usual = *h + "/" + d.fallback;
  // The usual name counts only when it exists as a directory; stat follows symlinks, so a link to
  // a directory qualifies.
  if (sources.is_directory(usual)) return usual;
  return std::unexpected(std::string("the ") + d.name + " folder is not set up: user-dirs.dirs names no XDG_" + d.key +
                         "_DIR and there is no " + usual);
}

std::expected<std::string, std::string> with_identifier(std::expected<std::string, std::string> base,
                                                        std::string_view identifier, const char* tail = "") {
  // A failed base is reported before an empty identifier is checked.
  if (!base) return base;
  if (identifier.empty()) return std::unexpected(std::string("the application has no identifier for its own folders"));
  // The tail is appended after the identifier: app_log with identifier "com.x" gives data_home +
  // "/com.x/logs".
  return *base + "/" + std::string(identifier) + tail;
}

}  // namespace

DirectorySources DirectorySources::of_process() {
  DirectorySources s;
  s.env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  s.account_home = []() -> std::optional<std::string> {
    // The buffer is a fixed 16 KiB. If the record needs more, getpwuid_r returns non-zero and the
    // result is nullopt; there is no retry with a larger buffer.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
      return std::nullopt;
    return std::string(found->pw_dir);
  };
  s.read_file = [](const std::string& path) -> std::optional<std::string> {
    // A missing or unreadable file gives nullopt, which user_directory handles like a file with no
    // entry.
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  s.is_directory = [](const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  s.executable_path = []() -> std::optional<std::string> {
    std::vector<char> buffer(4096);
    // readlink does not write a terminating NUL, so the length comes from n. A result that fills
    // the whole buffer may be truncated and is refused, which allows paths of up to 4095 bytes.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  };
  return s;
}

std::optional<BaseDirectory> base_directory_from_code(std::int64_t code) {
  // Any code from audio's value through templates' value is cast to a BaseDirectory; every other
  // code gives nothing.
  if (code < static_cast<std::int64_t>(BaseDirectory::audio) || code > static_cast<std::int64_t>(BaseDirectory::templates))
    return std::nullopt;
  return static_cast<BaseDirectory>(code);
}

std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory, std::string_view identifier,
                                                               const DirectorySources& sources) {
  for (const UserDirectory& d : kUserDirectories)
    if (d.code == directory) return user_directory(d, sources);
  switch (directory) {
    case BaseDirectory::home: return home(sources);
    case BaseDirectory::cache: return cache_home(sources);
    case BaseDirectory::config: return config_home(sources);
    case BaseDirectory::data:
    // Both data codes resolve to the same folder.
    case BaseDirectory::local_data: return data_home(sources);
    case BaseDirectory::font: {
      auto data = data_home(sources);
      if (!data) return data;
      return *data + "/fonts";
    }
    // The executable folder uses XDG_BIN_HOME, falling back to ~/.local/bin.
    case BaseDirectory::executable: return under_home(sources, "XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::runtime:
      if (auto v = absolute_env(sources, "XDG_RUNTIME_DIR")) return *v;
      // The runtime folder has no fallback path.
      return std::unexpected(std::string("the runtime folder is not known: XDG_RUNTIME_DIR is not set"));
    case BaseDirectory::temp:
      if (auto v = absolute_env(sources, "TMPDIR")) return *v;
      // The temporary folder falls back to /tmp when TMPDIR is unset or relative.
      return std::string("/tmp");
    case BaseDirectory::resource: {
      // The program's resources are beside its executable file.
      auto exe = sources.executable_path();
      if (!exe || exe->empty() || exe->front() != '/')
        return std::unexpected(std::string("the program's own folder is not known"));
      std::size_t slash = exe->find_last_of('/');
      // The result is the part before the last slash: "/usr/bin/app" gives "/usr/bin", while
      // "/app" has its slash at 0 and gives "/".
      return slash == 0 ? std::string("/") : exe->substr(0, slash);
    }
    case BaseDirectory::app_config: return with_identifier(config_home(sources), identifier);
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data: return with_identifier(data_home(sources), identifier);
    case BaseDirectory::app_cache: return with_identifier(cache_home(sources), identifier);
    case BaseDirectory::app_log: return with_identifier(data_home(sources), identifier, "/logs");
    // Codes that neither the table nor the switch handles end in the generic error below.
    default: break;
  }
  return std::unexpected(std::string("unknown directory"));
}

}  // namespace shell::platform
