#pragma once
// The narrow seam between the shell and the operating system: the event loop, windows
// with a web view, the application menu and posting work to the main thread.
// shell/platform/gtk implements it with GTK 4 and WebKitGTK 6.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/icon_image.h"

namespace shell::platform {

// Standard actions of the application menu; a backend leaves out those it has no
// equivalent for.
enum class MenuAction {
  about, services, hide, hide_others, quit,
  close_window, undo, redo, cut, copy, paste, select_all,
  fullscreen, minimize, maximize,
};

struct MenuItem {
  std::string label;
  MenuAction action;
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

struct AboutInfo {
  std::string name;
  std::string version;
  std::optional<std::string> authors;
  std::optional<std::string> copyright;
};

// Where the web views keep their website data (local storage, IndexedDB, cookies, cache).
struct WebsiteDataDirs {
  std::string data_dir;
  std::string cache_dir;
};

struct ApplicationSpec {
  // The application's reverse-domain identifier: one running instance per desktop login
  // carries it (a second launch is passed to that instance), and the desktop matches the
  // windows to the application's desktop entry by it. Empty: every launch runs on its own.
  std::string application_id;
  std::vector<Menu> menu_bar;  // empty: no menu
  AboutInfo about;
  // Persistent website data for every web view; absent: the web engine's default place.
  std::optional<WebsiteDataDirs> website_data;
};

// Scripts a web view runs at the start of every page load, in the top frame only.
struct StartupScript {
  std::string source;
  bool in_bridge_world = false;  // the isolated world that alone can reach the message handler
};

// A message that the bridge script posted, with the means to answer it once.
struct PageMessage {
  std::string text;  // the text the bridge relay posted
  std::function<void(std::string json_text)> reply;
};

// Page loads: what happened to the document shown in a web view. Each commit starts a new
// page load and ends the one before.
enum class PageLoadEvent {
  committed,             // a new document replaced the one before
  error_page_committed,  // a new document that shows a failed load
  failed,                // the current document's load failed after it committed
  ended,                 // the document is gone with none after it (web process ended, web view closed)
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual std::string current_url() const = 0;
  // Runs a script in the bridge world of the top frame.
  virtual void evaluate_in_bridge_world(const std::string& script) = 0;
  // Runs the body of an async function in the top frame (the page's world, or the
  // bridge world) and hands back its result as JSON, or the error text.
  using ScriptResult = std::function<void(std::expected<std::string, std::string>)>;
  virtual void call_async_function(const std::string& body, bool in_bridge_world, ScriptResult done) = 0;
};

struct WindowSpec {
  std::string label;
  std::string url;
  std::string title;
  double inner_width = 800, inner_height = 600;
  std::optional<double> min_inner_width, min_inner_height;
  std::optional<IconImage> icon;
  std::vector<IconImage> larger_icons;  // the same icon in more sizes
  std::vector<StartupScript> startup_scripts;
  std::string bridge_world;    // name of the isolated script world
  std::string message_handler; // name of the message handler in that world
  std::function<void(WebView&, PageMessage)> on_message;
  std::function<void(WebView&, PageLoadEvent)> on_page_load;
  // The window gained (true) or lost (false) keyboard focus; brief flickers are not
  // reported, and each report differs from the one before.
  std::function<void(bool focused)> on_focus_changed;
  // Whether a document at this address is one of the program's own pages, the only ones
  // whose downloads reach the user's save dialog.
  std::function<bool(std::string_view url)> own_page;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual WebView& webview() = 0;
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Prepares the application (menu, about panel); must be called on the main thread.
  virtual std::expected<void, std::string> init(const ApplicationSpec& spec) = 0;
  // Runs the loop on the calling (main) thread; on_ready runs once when it is ready.
  // Returns the process exit status when the application quits. When an instance of the
  // same application already runs in this desktop login, the launch is passed to it
  // instead (its first window comes to the front): on_ready never runs, and run()
  // returns 0 at once with passed_to_running_instance() true.
  virtual int run(std::function<void()> on_ready) = 0;
  virtual bool passed_to_running_instance() const { return false; }
  // Creates a native window with its web view and starts loading the address.
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(WindowSpec spec) = 0;
  // Runs work on the main thread; callable from any thread.
  virtual void post(std::function<void()> work) = 0;

  // --- The end of the application ---
  // Ends the application with this exit status; callable from any thread. The end runs as
  // for every other end (the menu's Quit, the last window closed, status 0): the work given
  // to on_end runs, every window closes and the web views' storage reaches the disk
  // (bounded in time), then run() returns the status.
  virtual void quit(int status) = 0;
  // Work to run once, on the main thread, when the application begins to end.
  virtual void on_end(std::function<void()> work) = 0;
};

std::unique_ptr<EventLoop> make_event_loop();

}  // namespace shell::platform
