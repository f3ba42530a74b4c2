// A variant of the program for end-to-end tests: the real start-up over a test export,
// with the scenario chosen by NERIO_E2E_SCENARIO. The "page" scenario waits for the main
// window's page, runs the async function body in the file NERIO_E2E_SCRIPT in it and
// prints "RESULT <json>" before it quits.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "desktop/src/lib/run.h"
#include "desktop/src/lib/setup_app.h"
#ifdef PROBE_BUILTIN_TABLE
#include "nerio_asset_table.h"
#else
#include "e2e_export_table.h"
#endif
#include "desktop/src/sound/alarm_state.h"
#include "shell/app/app_core.h"
#include "shell/app/resource_table.h"
#include "shell/groups/events.h"
#ifdef PROBE_TEST_CONFIG
#include "desktop/src/lib/context.h"
#include "probe_test_config.h"
#endif
#include "shell/ipc/channel.h"
#include "shell/util/proc_text.h"
#include "shell/platform/gtk/gtk_window.h"
#include "shell/platform/page_menu.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

namespace {

class FailingPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "failing"; }
  std::expected<void, std::string> initialize(const shell::AppHandle&, const shell::Json&) override {
    return std::unexpected("the test plugin failed to initialise");
  }
};

// Stands in for a plugin that streams to a page: "plugin:tray|new" is granted to the main
// window but no tray group exists, so the probe installs one. It sends `count` small
// messages and one large one on the channel `onEvent`, runs the callback `handler` once,
// and answers from its worker thread.
class StreamingPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "tray"; }
  bool handles(std::string_view command) const override { return command == "new"; }
  void invoke(std::string_view, shell::CommandCall& call, const shell::AppHandle& app) override {
    const shell::Json args = std::get<shell::Json>(call.payload);
    auto channel = shell::ipc::Channel::from_argument(app, call.page, args.value("onEvent", shell::Json()));
    if (!channel) {
      call.reply.reject(shell::Json("no channel"));
      return;
    }
    int count = args.value("count", 0);
    std::int64_t handler = args.value("handler", std::int64_t{0});
    std::thread([channel = *channel, count, handler, app, page = call.page,
                 reply = std::move(call.reply)]() mutable {
      for (int i = 0; i < count; ++i) channel.send({{"n", i}});
      channel.send({{"big", std::string(100'000, 'x')}});
      shell::ipc::deliver_callback(app, page, handler, "\"called\"");
      reply.resolve(shell::Json(true));
    }).detach();
  }
};

// For tests that check answers against the X server: "plugin:tray|set_tooltip" with
// {command} runs a shell command line (xwininfo, xdotool, xprop) on a worker thread and
// answers {status, out}. Installed only when NERIO_E2E_HOST is 1.
class HostCommandPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "tray"; }
  bool handles(std::string_view command) const override { return command == "set_tooltip"; }
  void invoke(std::string_view, shell::CommandCall& call, const shell::AppHandle&) override {
    std::string line = std::get<shell::Json>(call.payload).value("command", "");
    std::thread([line, reply = std::move(call.reply)]() mutable {
      std::string out;
      FILE* pipe = popen(line.c_str(), "r");
      if (!pipe) {
        reply.reject(shell::Json("cannot run the command"));
        return;
      }
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
      int status = pclose(pipe);
      reply.resolve(shell::Json{{"status", WIFEXITED(status) ? WEXITSTATUS(status) : -1}, {"out", out}});
    }).detach();
  }
};

// Counts its calls, as a granted plugin command with an effect would have one, and answers
// each one from a worker 50 ms later, so that answers are still on their way while the
// calling page goes. "plugin:tray|new" is granted to the main window; no tray group exists.
// An answer counts as settled once the main thread has run past its delivery: the
// delivery is posted to the main thread before the count is, and posts run in order.
std::atomic<int> tray_calls{0};
std::atomic<int> tray_unsettled{0};
class CountingPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "tray"; }
  bool handles(std::string_view command) const override { return command == "new"; }
  void invoke(std::string_view, shell::CommandCall& call, const shell::AppHandle& app) override {
    tray_calls.fetch_add(1);
    tray_unsettled.fetch_add(1);
    std::thread([app, reply = std::move(call.reply)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply.resolve(shell::Json("counted"));
      app.run_on_main_thread([] { tray_unsettled.fetch_sub(1); });
    }).detach();
  }
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adds the script in the file NERIO_E2E_STARTUP_SCRIPT to every page's start-up scripts,
// after the shell's own and the plugins' ones, as a plugin's page script would be.
class StartupScriptPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "e2e-startup"; }
  std::vector<std::string> init_scripts() const override { return {read_file(env("NERIO_E2E_STARTUP_SCRIPT"))}; }
};

[[noreturn]] void finish(const std::string& line, int status) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  std::_Exit(status);
}

// The page's own sign that it is ready; the benchmark waits for the first paint instead.
std::string ready_expression() {
  std::string custom = env("NERIO_E2E_READY");
  return custom.empty() ? "window.__e2eReady === true" : custom;
}

// The parent of process `pid`, or "" when it has none or has ended (a zombie counts no
// more).
std::string parent_of(const std::string& pid) {
  const std::string text = shell::util::read_proc_text("/proc/" + pid + "/stat");
  auto close = text.rfind(')');  // the name may hold spaces and parentheses
  if (close == std::string::npos) return "";
  std::istringstream rest(text.substr(close + 2));
  std::string state, ppid;
  rest >> state >> ppid;
  return state == "Z" ? "" : ppid;
}

// Resident memory of this process and of every process it started (the web view's).
void print_memory() {
  auto rss_kib = [](const std::string& pid) -> long {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
  };
  const std::string self = std::to_string(getpid());
  long own = rss_kib(self), children = 0;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      std::string pid = e->d_name;
      if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])) || pid == self) continue;
      for (std::string p = parent_of(pid); !p.empty() && p != "0" && p != "1"; p = parent_of(p)) {
        if (p == self) {
          children += rss_kib(pid);
          break;
        }
      }
    }
    closedir(proc);
  }
  std::printf("RSS_KIB %ld %ld\n", own, children);
}

// What the window system sees of the main window: title, minimum size, icon.
void print_window_facts(const shell::AppHandle& app) {
  auto* window = dynamic_cast<shell::platform::gtk::GtkShellWindow*>(app.window("main").get());
  if (!window) return;
  std::printf("TITLE %s\n", gtk_window_get_title(window->native_window()));
  // The menu bar: one line per menu, its title then its items' labels.
  if (GMenuModel* bar = gtk_application_get_menubar(gtk_window_get_application(window->native_window()))) {
    for (int m = 0; m < g_menu_model_get_n_items(bar); ++m) {
      char* title = nullptr;
      g_menu_model_get_item_attribute(bar, m, G_MENU_ATTRIBUTE_LABEL, "s", &title);
      std::string line = std::string("MENU ") + (title ? title : "");
      g_free(title);
      if (GMenuModel* sub = g_menu_model_get_item_link(bar, m, G_MENU_LINK_SUBMENU)) {
        for (int i = 0; i < g_menu_model_get_n_items(sub); ++i) {
          char* label = nullptr;
          g_menu_model_get_item_attribute(sub, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
          line += std::string("|") + (label ? label : "");
          g_free(label);
        }
        g_object_unref(sub);
      }
      std::printf("%s\n", line.c_str());
    }
  }
  int min_w = 0, min_h = 0;
  gtk_widget_get_size_request(GTK_WIDGET(window->native_webview()), &min_w, &min_h);
  std::printf("MIN %d %d\n", min_w, min_h);
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(window->native_webview()), &a);
  std::printf("WEBVIEW %d %d\n", a.width, a.height);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window->native_window()));
  if (surface && GDK_IS_X11_SURFACE(surface)) {
    Display* d = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, gdk_x11_surface_get_xid(surface), XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                       XA_CARDINAL, &type, &format, &count, &after, &data);
    if (data && count >= 2) {
      auto* longs = reinterpret_cast<unsigned long*>(data);
      std::printf("ICON %lu %lu %lu\n", longs[0], longs[1], longs[0] * longs[1]);
      // Every size the property holds, one after the other.
      std::string sizes;
      for (unsigned long at = 0; at + 2 <= count; at += 2 + longs[at] * longs[at + 1])
        sizes.append(sizes.empty() ? "" : " ").append(std::to_string(longs[at])).append("x").append(std::to_string(longs[at + 1]));
      std::printf("ICONS %s\n", sizes.c_str());
    }
    if (data) XFree(data);
    XClassHint hint{};
    if (XGetClassHint(d, gdk_x11_surface_get_xid(surface), &hint)) {
      std::printf("CLASS %s %s\n", hint.res_name, hint.res_class);
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
}

// Runs work on the main loop after a delay.
void run_after(unsigned milliseconds, std::function<void()> work) {
  g_timeout_add_once(milliseconds, +[](gpointer data) {
    std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
    (*job)();
  }, new std::function<void()>(std::move(work)));
}

// Asks the main window's page `expression` every 100 ms until it answers true and
// `also()` holds, then runs `then`; past `limit` it runs `give_up` with the last answer.
// An evaluation sent while the page is being replaced may never answer (its document is
// put in the back-forward cache, or its web process is swapped), so the asking goes on
// by the clock instead of waiting for each answer; one unanswered for two seconds counts
// as lost.
struct PagePoll {
  bool done = false;
  bool asking = false;
  std::chrono::steady_clock::time_point asked, give_up_at;
  std::string last = "no answer yet";
  std::string expression;
  std::function<bool()> also;
  std::function<void()> then;
  std::function<void(const std::string&)> give_up;
};

void poll_page_until(const shell::AppHandle& app, std::string expression, std::chrono::milliseconds limit,
                     std::function<bool()> also, std::function<void()> then,
                     std::function<void(const std::string&)> give_up) {
  auto poll = std::make_shared<PagePoll>();
  poll->give_up_at = std::chrono::steady_clock::now() + limit;
  poll->expression = "return " + expression + ";";
  poll->also = std::move(also);
  poll->then = std::move(then);
  poll->give_up = std::move(give_up);
  auto tick = [app, poll] {
    const auto now = std::chrono::steady_clock::now();
    if (poll->done) return false;
    if (now > poll->give_up_at) {
      poll->done = true;
      poll->give_up(poll->last);
      return false;
    }
    if (poll->asking && now - poll->asked < std::chrono::seconds(2)) return true;
    auto window = app.window("main");
    if (!window) return true;
    poll->asking = true;
    poll->asked = now;
    window->webview().call_async_function(poll->expression, false, [poll](std::expected<std::string, std::string> r) {
      poll->asking = false;
      poll->last = r ? *r : r.error();
      if (poll->done || !r || *r != "true" || !poll->also()) return;
      poll->done = true;
      poll->then();
    });
    return true;
  };
  if (!tick()) return;
  g_timeout_add_full(G_PRIORITY_DEFAULT, 100, +[](gpointer data) -> gboolean {
    return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }, new std::function<bool()>(std::move(tick)), +[](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

// The X window id of the main window.
unsigned long main_xid(const shell::AppHandle& app) {
  auto* native = dynamic_cast<shell::platform::gtk::GtkShellWindow*>(app.window("main").get());
  GdkSurface* surface = native ? gtk_native_get_surface(GTK_NATIVE(native->native_window())) : nullptr;
  return surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_surface_get_xid(surface) : 0;
}

void xdotool_focus(unsigned long xid) {
  std::string command = "xdotool windowfocus --sync " + std::to_string(xid);
  if (std::system(command.c_str()) != 0) std::printf("XDOTOOL-FAILED %s\n", command.c_str());
}

// NERIO_E2E_FOCUS=1: a second X window of another client takes the keyboard focus and
// gives it back, with xdotool, once the page has set window.__listening. The main window
// holds the focus before the script starts.
struct FocusDance {
  unsigned long main = 0, other = 0;
};

FocusDance prepare_focus_dance(const shell::AppHandle& app) {
  FocusDance dance;
  dance.main = main_xid(app);
  Display* d = XOpenDisplay(nullptr);  // another client, kept open until the probe ends
  dance.other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, 0, 0);
  XMapWindow(d, dance.other);
  XSync(d, False);
  xdotool_focus(dance.main);
  return dance;
}

void start_focus_dance_when_listening(const shell::AppHandle& app, FocusDance dance, int attempts_left) {
  auto window = app.window("main");
  if (!window || attempts_left == 0) return;
  window->webview().call_async_function(
      "return window.__listening === true;", false, [app, dance, attempts_left](std::expected<std::string, std::string> r) {
        if (!r || *r != "true") {
          run_after(50, [app, dance, attempts_left] { start_focus_dance_when_listening(app, dance, attempts_left - 1); });
          return;
        }
        std::thread([dance] {
          if (env("NERIO_E2E_FOCUS_MENU") == "1") {
            // Open the menu bar from the keyboard, as a user does, then close it: the
            // popover takes the window's active state for a moment each time.
            std::string open = "xdotool key F10";
            if (std::system(open.c_str()) != 0) std::printf("XDOTOOL-FAILED %s\n", open.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            if (std::system("xdotool key Escape") != 0) std::printf("XDOTOOL-FAILED Escape\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
          }
          xdotool_focus(dance.other);
          std::this_thread::sleep_for(std::chrono::milliseconds(600));
          xdotool_focus(dance.main);
        }).detach();
      });
}

// What the page shown after the scenario received, and what the scenario's calls did.
void report_after(const shell::AppHandle& app) {
  auto window = app.window("main");
  if (!window) finish("AFTER-ERROR no window", 5);
  window->webview().call_async_function(read_file(env("NERIO_E2E_AFTER_SCRIPT")), false,
                                        [app](std::expected<std::string, std::string> r) {
    std::printf("TRAY_CALLS %d\n", tray_calls.load());
    auto alarm = app.state<nerio::AlarmState>()->shared.lock();
    std::printf("ALARM_ACTIVE %d\n", alarm->active ? 1 : 0);
    std::printf("URL %s\n", app.window("main")->webview().current_url().c_str());
    finish(r ? "AFTER " + *r : "AFTER-ERROR " + r.error(), 0);
  });
}

// Asks the page shown after the scenario (report_after) once the page says it is the one to
// ask (NERIO_E2E_AFTER_READY: a new document after a navigation, say, which a loaded machine
// makes slow) and every answer of the counting plugin has been delivered or dropped, so that
// none is still on its way. Gives up after 45 seconds.
void probe_after(const shell::AppHandle& app) {
  std::string ready = env("NERIO_E2E_AFTER_READY");
  poll_page_until(
      app, ready.empty() ? std::string("true") : "(" + ready + ")", std::chrono::seconds(45),
      [] { return tray_unsettled.load() == 0; }, [app] { report_after(app); },
      [](const std::string& last) {
        finish(tray_unsettled.load() != 0 ? "AFTER-ERROR answers of the counting plugin never settled"
                                          : "AFTER-ERROR the page never said it was ready: " + last,
               5);
      });
}

// NERIO_E2E_ECHO=1: a bare WebKit script-message handler "echo" in the page's world that
// answers each message with its own value at once, the reference for the bridge benchmark.
void install_echo_handler(const shell::AppHandle& app) {
  auto* native = dynamic_cast<shell::platform::gtk::GtkShellWindow*>(app.window("main").get());
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(native->native_webview());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::echo",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
                     webkit_script_message_reply_return_value(reply, value);
                     return TRUE;
                   }),
                   nullptr);
}

void probe_page(const shell::AppHandle& app, std::string script);

// The web processes this process started (WebKit names them WebKitWebProcess), wherever
// they sit below it (the sandbox starts them through bwrap).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  const std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    std::string pid = e->d_name;
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("WebKitWebProces", 0) != 0) continue;
    for (std::string p = parent_of(pid); !p.empty() && p != "0" && p != "1"; p = parent_of(p)) {
      if (p == self) {
        found.push_back(std::stoi(pid));
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

// NERIO_E2E_KILLS=n: once the page is ready, its web process is killed with SIGKILL, as the
// system's out-of-memory killer or a crash would end it, n times in a row, each time as soon
// as the page is back (or the error page is shown). Then the scenario runs on what is shown.
// Returns whether a kill was made (the scenario waits for the page again).
bool kill_web_process_again(const shell::AppHandle& app, const std::string& script) {
  int kills = std::atoi(env("NERIO_E2E_KILLS").c_str());
  if (kills <= 0) return false;
  setenv("NERIO_E2E_KILLS", std::to_string(kills - 1).c_str(), 1);
  auto victims = web_processes();
  for (pid_t pid : victims) kill(pid, SIGKILL);
  std::printf("KILLED %zu\n", victims.size());
  std::fflush(stdout);
  // Ask again only once every killed process has ended, so that no answer comes from the
  // page that is going.
  auto gone = std::make_shared<std::function<void()>>();
  *gone = [app, script, victims, gone] {
    for (pid_t pid : victims) {
      const std::string text = shell::util::read_proc_text("/proc/" + std::to_string(pid) + "/stat");
      auto close = text.rfind(')');
      if (close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z')
        return run_after(20, *gone);
    }
    probe_page(app, script);
  };
  run_after(20, *gone);
  return true;
}


// Holds the scenario back until the file NERIO_E2E_GATE exists, so that a test can change
// the world (the executable on disk, say) while the program runs; "<gate>.waiting" tells the
// test that the program is up and waiting.
void wait_for_gate(const shell::AppHandle& app, std::string script) {
  std::string gate = env("NERIO_E2E_GATE");
  if (gate.empty() || access(gate.c_str(), F_OK) == 0) return probe_page(app, script);
  std::ofstream(gate + ".waiting").flush();
  run_after(50, [app, script] { wait_for_gate(app, script); });
}

void on_page_ready(const shell::AppHandle& app, std::string script);

// Waits until the page says it is ready (within a minute), then runs the scenario script once.
void probe_page(const shell::AppHandle& app, std::string script) {
  poll_page_until(
      app, "document.readyState === 'complete' && (" + ready_expression() + ")", std::chrono::seconds(60),
      [] { return true; }, [app, script] { on_page_ready(app, script); },
      [](const std::string&) { finish("RESULT-ERROR page never became ready", 3); });
}

void on_page_ready(const shell::AppHandle& app, std::string script) {
  if (kill_web_process_again(app, script)) return;
  auto window = app.window("main");
  std::string navigate = env("NERIO_E2E_NAVIGATE");
  if (env("NERIO_E2E_RELOAD") == "1" || !navigate.empty()) {
    // Reload, or go to another address, then probe the new page.
    setenv("NERIO_E2E_RELOAD", "done", 1);
    unsetenv("NERIO_E2E_NAVIGATE");
    std::string step = navigate.empty() ? "location.reload();" : "location.href = " + shell::Json(navigate).dump() + ";";
    // NERIO_E2E_BEFORE_RELOAD: a script run on the first page before it goes.
    std::string before = env("NERIO_E2E_BEFORE_RELOAD").empty() ? "" : read_file(env("NERIO_E2E_BEFORE_RELOAD"));
    window->webview().call_async_function(before + "\nwindow.__e2eReady = false; " + step + " return true;", false,
                                          [](auto) {});
    run_after(300, [app, script] { probe_page(app, script); });
    return;
  }
  if (env("NERIO_E2E_SHRINK") == "1") {
    // Ask the X server for a window far below the minimum size, as a user dragging
    // its corner would; the page then reports what it got.
    unsetenv("NERIO_E2E_SHRINK");
    auto* native = dynamic_cast<shell::platform::gtk::GtkShellWindow*>(window.get());
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(native->native_window()));
    Display* d = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XResizeWindow(d, gdk_x11_surface_get_xid(surface), 600, 400);
    XFlush(d);
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(d, gdk_x11_surface_get_xid(surface), &hints, &supplied) && (hints.flags & PMinSize))
      std::printf("MIN_HINT %d %d\n", hints.min_width, hints.min_height);
  }
  if (env("NERIO_E2E_ECHO") == "1") install_echo_handler(app);
  if (env("NERIO_E2E_FOCUS") == "1") {
    FocusDance dance = prepare_focus_dance(app);
    run_after(300, [app, dance] { start_focus_dance_when_listening(app, dance, 200); });
  }
  bool bridge_world = env("NERIO_E2E_WORLD") == "bridge";
  std::string body = script;
  // The bridge-world scripts may need the run's key to show what a right key does.
  for (auto pos = body.find("__KEY__"); pos != std::string::npos; pos = body.find("__KEY__", pos))
    body.replace(pos, 7, app.core().invoke_key);
  window->webview().call_async_function(body, bridge_world, [app](std::expected<std::string, std::string> r) {
    if (std::string then = env("NERIO_E2E_THEN"); then == "menu-quit" || then == "menu-close-window") {
      // The user quits, or closes the last window, from the application menu once the
      // script is done.
      std::printf("RESULT %s\n", r ? r->c_str() : "null");
      std::fflush(stdout);
      g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()),
                                     then == "menu-quit" ? "quit" : "close-window", nullptr);
      return;
    }
    if (env("NERIO_E2E_EXPECT_END") == "1") {
      // The script ends the application itself (exit, restart): its web view may go
      // before it answers, and the program's own end decides the exit status.
      if (r) std::printf("RESULT %s\n", r->c_str());
      std::fflush(stdout);
      return;
    }
    if (!r) finish("RESULT-ERROR " + r.error(), 4);
    if (!env("NERIO_E2E_AFTER_SCRIPT").empty()) {
      // A while later, once the page to ask is shown, it reports what reached it.
      std::printf("RESULT %s\n", r->c_str());
      std::fflush(stdout);
      run_after(std::atoi(env("NERIO_E2E_AFTER_MS").c_str()), [app] { probe_after(app); });
      return;
    }
    std::printf("WINDOWS %zu\n", app.window_count());
    if (auto resources = app.state<shell::ResourceTable>()) std::printf("RESOURCES %zu\n", resources->size());
    if (auto listeners = app.state<shell::EventListeners>()) std::printf("LISTENERS %zu\n", listeners->size());
    const auto menu_work = shell::platform::page_menu_work();
    std::printf("MENU-WORK %llu %llu\n", static_cast<unsigned long long>(menu_work.entries_made),
                static_cast<unsigned long long>(menu_work.entries_replaced));
    print_window_facts(app);
    print_memory();
    finish("RESULT " + *r, 0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  // A desktop login without a session bus: the address names no bus (and none is started for
  // the display, as an unset address would let GLib do).
  if (env("NERIO_E2E_NO_SESSION_BUS") == "1") setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 1);
  // Who is running, and with which arguments: a restart shows the same.
  std::string args;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) args.push_back('|');
    args.append(argv[i]);
  }
  std::printf("PID %d\nARGS %s\n", static_cast<int>(getpid()), args.c_str());
  std::fflush(stdout);
  nerio::RunOptions options = nerio::default_run_options();
#ifndef PROBE_BUILTIN_TABLE
  options.asset_table = e2e::export_table;
#endif
#ifdef PROBE_TEST_CONFIG
  // The program's context with the configuration that a test build made from the same
  // template (its own update key, say).
  options.context_builder = [](shell::AssetTable assets) -> std::expected<shell::AppContext, std::string> {
    auto context = nerio::build_app_context(std::move(assets));
    if (!context) return context;
    auto config = shell::BuiltinConfig::from_json(probe::test_config_text());
    if (!config) return std::unexpected(config.error());
    context->config = std::move(*config);
    return context;
  };
#endif
  std::string scenario = env("NERIO_E2E_SCENARIO");
  if (scenario == "context-fails") {
    options.context_builder = [](shell::AssetTable) -> std::expected<shell::AppContext, std::string> {
      return std::unexpected("the test context builder failed");
    };
  } else if (scenario == "no-thread") {
    options.context_stack_size = std::size_t{1} << 46;  // no system grants a 64 TiB stack
  } else if (scenario == "plugin-fails") {
    options.extra_plugins.push_back(std::make_unique<FailingPlugin>());
    options.setup = [](const shell::AppHandle&) -> std::expected<void, std::string> { finish("HOOK RAN", 0); };
  } else if (scenario == "hook-fails") {
    options.setup = [](const shell::AppHandle&) -> std::expected<void, std::string> {
      return std::unexpected("the test hook failed");
    };
  } else if (scenario == "idle") {
    // The program as it is: quits after a while so that tests can look at what it did.
    options.setup = [](const shell::AppHandle& app) {
      g_timeout_add_once(std::atoi(env("NERIO_E2E_IDLE_MS").c_str()), +[](gpointer) { finish("IDLE DONE", 0); }, nullptr);
      return nerio::setup_app(app, 1430);
    };
  } else {
    if (env("NERIO_E2E_STREAMING") == "1") options.extra_plugins.push_back(std::make_unique<StreamingPlugin>());
    if (env("NERIO_E2E_COUNTING") == "1") options.extra_plugins.push_back(std::make_unique<CountingPlugin>());
    if (env("NERIO_E2E_HOST") == "1") options.extra_plugins.push_back(std::make_unique<HostCommandPlugin>());
    if (!env("NERIO_E2E_STARTUP_SCRIPT").empty()) options.extra_plugins.push_back(std::make_unique<StartupScriptPlugin>());
    std::string script = read_file(env("NERIO_E2E_SCRIPT"));
    options.setup = [script](const shell::AppHandle& app) {
      auto started = nerio::setup_app(app, 1430);
      if (started) wait_for_gate(app, script);
      return started;
    };
  }
  nerio::run_with(std::move(options));
}
