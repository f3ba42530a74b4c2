#pragma once
// The desktop services the opener needs: the default handler for an address, and the file
// manager's "show these items". Behind an interface so that the commands' rules are apart
// from the operating system's calls.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/plugin.h"

namespace shell::plugins {

using LaunchDone = std::function<void(std::expected<void, std::string>)>;

class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;
  // Opens the address, unchanged, with the desktop's default handler for its scheme.
  virtual void open_uri(const std::string& uri, LaunchDone done) = 0;
  // Asks the file manager to show these file addresses in their folders.
  virtual void show_items(const std::vector<std::string>& uris, LaunchDone done) = 0;
};

// The GIO implementation: the XDG default-application settings pick the handler, and the
// file manager is reached over the session bus (org.freedesktop.FileManager1). Main thread;
// `done` runs on the main thread.
std::unique_ptr<DesktopLauncher> gio_desktop_launcher();

// The opener plugin over the given desktop services (plugins.h's opener() uses GIO's).
std::unique_ptr<Plugin> opener_with(std::unique_ptr<DesktopLauncher> launcher);

}  // namespace shell::plugins
