#pragma once
// The application's shared core: owned jointly by App and every AppHandle copy.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/acl/call_gate.h"
#include "shell/app/app.h"
#include "shell/ipc/page_registry.h"

namespace shell {

class AppCore final : public acl::InstalledCommands {
 public:
  AppContext context;
  AssetLookup lookup;
  ManagedState state;
  CommandHandler handler;
  SetupHook setup;
  std::unique_ptr<platform::EventLoop> loop;
  std::vector<std::unique_ptr<Plugin>> groups;  // built-in command groups, then plugins, in order
  std::string invoke_key;                       // given only to the shell's own bridge script
  std::thread::id main_thread;
  std::vector<std::shared_ptr<platform::Window>> windows;
  std::weak_ptr<AppCore> self;
  std::optional<acl::CallGate> gate;  // decides every call from a page
  ipc::PageRegistry pages;            // the current page load of each web view
  std::vector<std::function<void(const AppHandle&)>> end_hooks;  // run when the application ends
  std::vector<std::function<void()>> after_loop;                // run once the event loop has ended

  bool has_group(std::string_view name) const override { return find_group(name) != nullptr; }
  bool handles(std::string_view group, std::string_view command) const override {
    const Plugin* p = find_group(group);
    return p && p->handles(command);
  }

  explicit AppCore(AppContext ctx) : context(std::move(ctx)), lookup(*context.assets) {}

  Plugin* find_group(std::string_view name) const;
  // The start-up scripts of every web view, in order: the bridge, the bridge-world relay,
  // the plugins' scripts, then the context's page scripts.
  std::vector<platform::StartupScript> startup_scripts(const std::string& window_label,
                                                       const std::string& webview_label) const;
  // Tells every group and plugin that a page load has ended; main thread only.
  void page_gone(const PageRef& page);
  void on_page_message(const std::string& window_label, platform::WebView& webview, platform::PageMessage message);
  // Follows the web view's page loads; a page load that ends is reported to page_gone.
  void on_page_load(platform::WebView& webview, platform::PageLoadEvent event);
};

}  // namespace shell
