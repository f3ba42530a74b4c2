#pragma once
// The shell's plugins: opener, notification, process and updater.

#include <memory>

#include "shell/app/plugin.h"

namespace shell::plugins {

// Opens addresses with the system's default handler and reveals items in the file
// manager; with default settings its link-click script is on.
std::unique_ptr<Plugin> opener();
// Desktop notifications; its page script routes the page's Notification interface here.
std::unique_ptr<Plugin> notification();
// Exiting and restarting the process.
std::unique_ptr<Plugin> process();
// Self-update from a JSON manifest; takes "endpoints" and "pubkey" from its settings.
std::unique_ptr<Plugin> updater();

}  // namespace shell::plugins
