#pragma once
// Start-up: assembles the application and hands the process to the event loop.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/app.h"
#include "shell/assets/asset_table.h"

namespace nerio {

// What start-up is made of; the defaults are the program's. Tests build variants of the
// program from the same library to reach the failure paths.
struct RunOptions {
  std::function<shell::AssetTable()> asset_table;  // the web client's table
  std::function<std::expected<shell::AppContext, std::string>(shell::AssetTable)> context_builder;
  std::size_t context_stack_size = 8 * 1024 * 1024;
  std::vector<std::unique_ptr<shell::Plugin>> extra_plugins;  // registered after the program's own
  shell::SetupHook setup;                                      // replaces the program's start-up hook
  std::uint16_t port = 1430;
};

RunOptions default_run_options();

// Never returns: the event loop ends the process, and so does every failure on the way.
[[noreturn]] void run();
[[noreturn]] void run_with(RunOptions options);

}  // namespace nerio
