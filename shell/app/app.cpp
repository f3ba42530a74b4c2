/*
 * Builds and runs the application around one shared AppCore. AppBuilder collects plugins, state,
 * hooks and an optional event loop; build then initialises the loop, the built-in groups and the
 * plugins in order, and lastly the call gate. App::run drives the loop: at start it creates the
 * configured windows, runs the asset source's setup and the setup hook; once the loop ends it runs
 * queued after_loop work. AppHandle and the window callbacks hold shared pointers to the core, so
 * any copied handle keeps it alive.
 */
#include "shell/app/app.h"

#include <cstdio>

#include "shell/app/app_core.h"
#include "shell/app/standard_menu.h"
#include "shell/app/website_data.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/events.h"
#include "shell/ipc/bridge_scripts.h"
#include "shell/ipc/invoke_key.h"
#include "shell/platform/directories.h"

namespace shell {

const AssetLookup& AppHandle::asset_lookup() const { return core_->lookup; }
const BuiltinConfig& AppHandle::config() const { return core_->context.config; }
const PackageDescription& AppHandle::package() const { return core_->context.package; }
const AppContext& AppHandle::context() const { return core_->context; }
const ManagedState& AppHandle::managed_state() const { return core_->state; }
// main_thread is set by build and set again by run, so this answers for the thread that runs the
// loop.
bool AppHandle::on_main_thread() const { return std::this_thread::get_id() == core_->main_thread; }

std::shared_ptr<platform::Window> AppHandle::window(std::string_view label) const {
  for (const auto& w : core_->windows)
    if (w->label() == label) return w;
  return nullptr;
}
std::size_t AppHandle::window_count() const { return core_->windows.size(); }

void AppHandle::exit(int status) const { core_->loop->quit(status); }

void AppHandle::after_loop(std::function<void()> work) const {
  // after_loop is only touched on the main thread, so the push is routed there; App::run runs the
  // list once the loop returns.
  run_on_main_thread([core = core_, work = std::move(work)]() mutable { core->after_loop.push_back(std::move(work)); });
}

void AppHandle::run_on_main_thread(std::function<void()> work) const {
  // On the main thread work runs before this returns instead of waiting for a later loop turn.
  if (on_main_thread()) {
    work();
    return;
  }
  core_->loop->post(std::move(work));
}

Plugin* AppCore::find_group(std::string_view name) const {
  for (const auto& g : groups)
    if (g->name() == name) return g.get();
  return nullptr;
}

void AppCore::page_gone(const PageRef& page) {
  // self is the weak pointer that build sets, so the core can hand out handles that share
  // ownership without owning itself.
  AppHandle app(self.lock());
  for (const auto& g : groups) g->page_gone(page, app);
}

std::vector<platform::StartupScript> AppCore::startup_scripts(const std::string& window_label,
                                                              const std::string& webview_label) const {
  std::vector<platform::StartupScript> scripts;
  // Order is fixed: the bridge script, the relay script built from this core's invocation key,
  // each group's init scripts in registration order, then the context's page scripts.
  scripts.push_back({ipc::bridge_script(window_label, webview_label), false});
  scripts.push_back({ipc::relay_script(invoke_key), true});
  for (const auto& g : groups)
    for (auto& s : g->init_scripts()) scripts.push_back({std::move(s), false});
  if (context.page_scripts)
    for (std::string_view s : *context.page_scripts) scripts.push_back({std::string(s), false});
  return scripts;
}

AppBuilder AppBuilder::default_builder() { return AppBuilder(); }

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::program_commands(acl::ProgramCommandRule rule) {
  program_commands_ = std::move(rule);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_end(std::function<void(const AppHandle&)> hook) {
  end_hooks_.push_back(std::move(hook));
  return *this;
}
AppBuilder& AppBuilder::event_loop(std::unique_ptr<platform::EventLoop> loop) {
  loop_ = std::move(loop);
  return *this;
}

std::expected<App, std::string> AppBuilder::build(AppContext context) {
  // Both the asset source and the access authority are required; without either, build returns an
  // error before creating anything.
  if (!context.assets) return std::unexpected("the application context has no asset source");
  if (!context.authority) return std::unexpected("the application context has no access authority");
  auto core = std::make_shared<AppCore>(std::move(context));
  core->self = core;
  core->state = std::move(state_);
  core->handler = std::move(handler_);
  core->setup = std::move(setup_);
  core->end_hooks = std::move(end_hooks_);
  core->main_thread = std::this_thread::get_id();
  // A fresh key per build; the same value goes into the relay script of every window and into the
  // gate's configuration.
  core->invoke_key = ipc::make_invoke_key();

  // Runtime and event loop.
  core->loop = loop_ ? std::move(loop_) : platform::make_event_loop();
  platform::ApplicationSpec spec;
  spec.application_id = core->context.config.identifier;
  spec.about = about_info(core->context.config, core->context.package);
  if (standard_menu_) spec.menu_bar = standard_menu(core->context.package.name);
  // The same home folder that pages get from the path group, which they join into this path.
  if (const std::string& id = core->context.config.identifier; !id.empty()) {
    auto home = platform::resolve_base_directory(platform::BaseDirectory::home, id, platform::DirectorySources::of_process());
    if (home) spec.website_data = website_data_dirs(*home, id);
  }
  // The loop must be initialised before any group or plugin runs, since initialize receives a
  // handle that can reach it.
  if (auto ok = core->loop->init(spec); !ok) return std::unexpected(ok.error());
  AppHandle handle(core);

  // Built-in command groups, each initialised right after it is registered.
  for (auto& group : groups::builtin_groups(core->state)) {
    // Each group is placed in core->groups before its initialize runs, so find_group already sees
    // it; the first failure abandons the whole core.
    core->groups.push_back(std::move(group));
    if (auto ok = core->groups.back()->initialize(handle, Json()); !ok) return std::unexpected(ok.error());
  }
  // The application's plugins, in registration order, each with its own settings section.
  for (auto& plugin : plugins_) {
    core->groups.push_back(std::move(plugin));
    Plugin& p = *core->groups.back();
    const auto& settings = core->context.config.plugin_settings;
    // A plugin's settings section is looked up by its name; a plugin with no section gets an empty
    // Json.
    auto it = settings.find(std::string(p.name()));
    if (auto ok = p.initialize(handle, it == settings.end() ? Json() : it->second); !ok)
      return std::unexpected(ok.error());
  }
  // The gate over the authority; its checks read the groups installed above.
  acl::CallGateConfig gate_config;
  gate_config.invocation_key = core->invoke_key;
  gate_config.program_commands = std::move(program_commands_);
  auto gate = acl::CallGate::create(*core->context.authority, *core, std::move(gate_config));
  if (!gate) return std::unexpected(gate.error());
  // gate stays empty until here, so each window's own_page check answers false before the gate
  // exists.
  core->gate.emplace(std::move(*gate));
  return App(core);
}

int App::run(RunCallback on_event) {
  AppHandle handle(core_);
  // run may be called on a thread other than build's; the loop's thread becomes the main thread.
  core_->main_thread = std::this_thread::get_id();
  // Registered before the loop runs, so the end hooks fire however the loop ends.
  core_->loop->on_end([handle, core = core_] {
    for (auto& hook : core->end_hooks) hook(handle);
  });
  int status = core_->loop->run([handle, core = core_, on_event] {
    // Windows of the configuration first, then the asset source's set-up, then the hook.
    for (const auto& w : core->context.config.application.windows) {
      auto made = WindowBuilder(handle, w.label, w.url).build();
      // A window that fails to build, like a failing setup hook, aborts the process rather than
      // running without it.
      if (!made) {
        std::fprintf(stderr, "Failed to setup app: error creating window %s: %s\n", w.label.c_str(),
                     made.error().c_str());
        std::abort();
      }
    }
    core->context.assets->setup();
    if (core->setup) {
      if (auto ok = core->setup(handle); !ok) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", ok.error().c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
    if (on_event) on_event(handle, RunEvent::ready);
  });
  // When the launch was handed to an instance already running, run returns 0 without running the
  // after_loop work.
  if (core_->loop->passed_to_running_instance()) {
    std::fprintf(stderr, "%s is already running: this launch was passed to it, and its window comes to the front\n",
                 core_->context.package.name.c_str());
    std::fflush(stderr);
    return 0;
  }
  for (auto& work : core_->after_loop) work();
  return status;
}

WindowBuilder::WindowBuilder(const AppHandle& app, std::string label, std::string external_url) : app_(app) {
  spec_.label = std::move(label);
  spec_.url = std::move(external_url);
}
WindowBuilder& WindowBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  spec_.inner_width = width;
  spec_.inner_height = height;
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  spec_.min_inner_width = width;
  spec_.min_inner_height = height;
  return *this;
}

std::expected<std::shared_ptr<platform::Window>, std::string> WindowBuilder::build() {
  AppCore& core = app_.core();
  for (const auto& w : core.windows)
    if (w->label() == spec_.label) return std::unexpected("a window labelled " + spec_.label + " already exists");
  // The context's default icons fill in only when no icon was set, and the larger icons come only
  // with them.
  if (!spec_.icon) {
    spec_.icon = core.context.default_window_icon;
    spec_.larger_icons = core.context.larger_window_icons;
  }
  // The window label also serves as the web view label.
  spec_.startup_scripts = core.startup_scripts(spec_.label, spec_.label);
  spec_.bridge_world = ipc::kBridgeWorld;
  spec_.message_handler = ipc::kMessageHandler;
  // label is copied out because spec_ is moved into create_window below, after which the builder
  // is spent.
  std::string label = spec_.label;
  // Each callback holds its own copy of the handle, keeping the core alive for as long as the
  // window keeps the callback.
  spec_.on_message = [app = app_, label](platform::WebView& webview, platform::PageMessage message) {
    app.core().on_page_message(label, webview, std::move(message));
  };
  spec_.on_page_load = [app = app_](platform::WebView& webview, platform::PageLoadEvent event) {
    app.core().on_page_load(webview, event);
  };
  spec_.on_focus_changed = [app = app_, label](bool focused) {
    emit_event(app, EventTarget::window(label), focused ? "weft://focus" : "weft://blur", Json());
  };
  spec_.own_page = [app = app_, label](std::string_view url) {
    return app.core().gate && app.core().gate->own_page(label, url);
  };
  auto window = core.loop->create_window(std::move(spec_));
  if (!window) return std::unexpected(window.error());
  core.windows.push_back(*window);
  return *window;
}

}  // namespace shell
