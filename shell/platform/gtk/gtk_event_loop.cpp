// GTK 4 + WebKitGTK 6 implementation of the platform seam.

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "shell/platform/gtk/gtk_main_queue.h"
#include "shell/platform/gtk/gtk_menu.h"
#include "shell/platform/gtk/gtk_renderer.h"
#include "shell/platform/gtk/gtk_single_instance.h"
#include "shell/platform/gtk/gtk_storage_flush.h"
#include "shell/platform/gtk/gtk_window.h"
#include "shell/platform/platform.h"

namespace shell::platform {
namespace {

class GtkEventLoop final : public EventLoop {
 public:
  ~GtkEventLoop() override {
    if (session_) g_object_unref(session_);
    if (app_) g_object_unref(app_);
  }

  std::expected<void, std::string> init(const ApplicationSpec& spec) override {
    // The DMA-BUF renderer shows blank windows on several GPU and compositor stacks and
    // costs memory; the user's explicit choice wins.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
    // GTK's renderer by what the machine has (cairo where GL is software); the user's wins.
    gtk::choose_renderer();
    if (!gtk_init_check()) return std::unexpected("cannot open a display");
    app_ = gtk::new_application(spec.application_id);
    if (!app_) return std::unexpected("cannot create the GTK application");
    gtk::set_window_class(spec.application_id);
    spec_ = spec;
    if (spec.website_data)
      session_ = webkit_network_session_new(spec.website_data->data_dir.c_str(), spec.website_data->cache_dir.c_str());
    return {};
  }

  int run(std::function<void()> on_ready) override {
    on_ready_ = std::move(on_ready);
    // Only the instance that runs emits "startup": a launch passed to another never does.
    g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication* app, gpointer self) {
                       static_cast<GtkEventLoop*>(self)->started_ = true;
                       static_cast<GtkEventLoop*>(self)->install_menu(GTK_APPLICATION(app));
                     }), this);
    // The first activation is this instance's start; each later one is another launch in the
    // same desktop login, handed over to this instance, which shows its first window.
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       auto* loop = static_cast<GtkEventLoop*>(self);
                       if (!loop->activated_) {
                         loop->activated_ = true;
                         if (auto ready = std::move(loop->on_ready_)) ready();
                       } else {
                         loop->raise_first_window();
                       }
                     }), this);
    // Every end of the application passes here: quit(), the menu's Quit, the last window closed.
    g_signal_connect(app_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<GtkEventLoop*>(self)->end();
                     }), this);
    // The program's own command line is not the toolkit's business: pass none.
    int toolkit_status = g_application_run(G_APPLICATION(app_), 0, nullptr);
    passed_on_ = !started_ && toolkit_status == 0;
    if (passed_on_) return 0;
    return quit_status_ ? *quit_status_ : toolkit_status;
  }

  bool passed_to_running_instance() const override { return passed_on_; }

  std::expected<std::shared_ptr<Window>, std::string> create_window(WindowSpec spec) override {
    if (ending_) return std::unexpected("the application is ending");
    auto window = gtk::create_window(app_, menu_model_, session_, std::move(spec));
    if (!window) return std::unexpected(window.error());
    windows_.push_back(*window);
    return std::shared_ptr<Window>(*window);
  }

  // Runs at once on the main thread; from any other thread, always queued (never run on the
  // calling thread, as g_main_context_invoke would while the loop is not running).
  void post(std::function<void()> work) override {
    if (std::this_thread::get_id() == main_thread_) return work();
    gtk::queue_on_main_loop(std::move(work));
  }

  void quit(int status) override {
    post([this, status] {
      if (!quit_status_) quit_status_ = status;
      g_application_quit(G_APPLICATION(app_));
    });
  }

  void on_end(std::function<void()> work) override { on_end_.push_back(std::move(work)); }

 private:
  // The end: the program's end work, then the windows go and the web views' storage is
  // written out before run() returns; a process that ended with the web views alive would
  // lose the storage writes of its last moments.
  void end() {
    if (ending_) return;
    ending_ = true;
    gtk::release_application_name(G_APPLICATION(app_));
    for (auto& work : on_end_) work();
    on_end_.clear();
    for (auto& window : windows_) window->destroy_native();
    windows_.clear();
    gtk::wait_for_storage_flush(session_ ? session_ : webkit_network_session_get_default());
    if (session_) {
      g_object_unref(session_);
      session_ = nullptr;
    }
  }

  void raise_first_window() {
    for (auto& window : windows_)
      if (window->native_window()) return gtk::raise_window(window->native_window());
  }

  void install_menu(GtkApplication* app) {
    if (spec_.menu_bar.empty()) return;
    menu_model_ = gtk::install_menu_bar(app, spec_.menu_bar, spec_.about);
  }

  std::thread::id main_thread_ = std::this_thread::get_id();  // the loop is made on the main thread
  GtkApplication* app_ = nullptr;
  ApplicationSpec spec_;
  GMenuModel* menu_model_ = nullptr;  // owned by the application
  std::function<void()> on_ready_;
  std::vector<std::shared_ptr<gtk::GtkShellWindow>> windows_;
  WebKitNetworkSession* session_ = nullptr;  // ours; the web views hold their own references
  std::vector<std::function<void()>> on_end_;
  std::optional<int> quit_status_;  // the first status given to quit()
  bool ending_ = false;
  bool started_ = false;    // this process is the running instance
  bool activated_ = false;  // its start-up work has run
  bool passed_on_ = false;  // the launch went to the instance that was already running
};

}  // namespace

std::unique_ptr<EventLoop> make_event_loop() { return std::make_unique<GtkEventLoop>(); }

}  // namespace shell::platform
