#pragma once
// The application: built once from the application context, the registered plugins,
// managed state, the command handler and the start-up hook; then run on the main thread.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/acl/call_gate.h"
#include "shell/app/app_context.h"
#include "shell/app/command.h"
#include "shell/app/managed_state.h"
#include "shell/app/plugin.h"
#include "shell/assets/asset_lookup.h"
#include "shell/platform/platform.h"

namespace shell {

class AppCore;

// A copy of the running application's handle; safe to hold and use from any thread for
// the read-only parts (configuration, assets) and for posting work to the main thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const AssetLookup& asset_lookup() const;
  const BuiltinConfig& config() const;
  const PackageDescription& package() const;
  const AppContext& context() const;
  template <typename T>
  std::shared_ptr<T> state() const { return managed_state().get<T>(); }
  const ManagedState& managed_state() const;
  // Runs work on the main thread (at once when called there).
  void run_on_main_thread(std::function<void()> work) const;
  bool on_main_thread() const;
  // The window with this label, or nullptr; main thread only.
  std::shared_ptr<platform::Window> window(std::string_view label) const;
  std::size_t window_count() const;
  AppCore& core() const { return *core_; }

  // --- The end of the application ---
  // Ends the application with this exit status: the end hooks run, the windows close and
  // their storage reaches the disk, then App::run returns the status. Any thread.
  void exit(int status) const;
  // Work to run on the main thread once the event loop has ended, before App::run returns
  // (a restart replaces the process there).
  void after_loop(std::function<void()> work) const;

 private:
  std::shared_ptr<AppCore> core_;
};

using SetupHook = std::function<std::expected<void, std::string>(const AppHandle&)>;

enum class RunEvent { ready, exit };
using RunCallback = std::function<void(const AppHandle&, RunEvent)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  // Runs the event loop on the calling thread until the application quits; returns the
  // process exit status.
  int run(RunCallback on_event);
  AppHandle handle() const { return AppHandle(core_); }

 private:
  std::shared_ptr<AppCore> core_;
};

class AppBuilder {
 public:
  // The standard application menu is on and no menu is set.
  static AppBuilder default_builder();

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  template <typename T, typename... Args>
  AppBuilder& manage(Args&&... args) {
    state_.emplace<T>(std::forward<Args>(args)...);
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler);
  // Which of the application's own commands remote pages may call (none by default).
  AppBuilder& program_commands(acl::ProgramCommandRule rule);
  AppBuilder& setup(SetupHook hook);
  // Work that must run when the application ends, however it ends (exit, restart, the
  // menu's Quit, the last window closed), before its windows close: releasing what the
  // program holds, on the main thread.
  AppBuilder& on_end(std::function<void(const AppHandle&)> hook);
  // For tests and embedders: the event loop to use instead of the platform's default.
  AppBuilder& event_loop(std::unique_ptr<platform::EventLoop> loop);

  // Builds the runtime, the menu, the built-in command groups and initialises the
  // plugins in registration order; the first failure stops the build.
  std::expected<App, std::string> build(AppContext context);

 private:
  bool standard_menu_ = true;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  ManagedState state_;
  CommandHandler handler_;
  acl::ProgramCommandRule program_commands_;
  SetupHook setup_;
  std::vector<std::function<void(const AppHandle&)>> end_hooks_;
  std::unique_ptr<platform::EventLoop> loop_;
};

// Builds a window with its web view: label, external address, title and sizes.
class WindowBuilder {
 public:
  WindowBuilder(const AppHandle& app, std::string label, std::string external_url);
  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  std::expected<std::shared_ptr<platform::Window>, std::string> build();

 private:
  AppHandle app_;
  platform::WindowSpec spec_;
};

}  // namespace shell
