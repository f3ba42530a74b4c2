/*
 * Builds an application for notification plugin tests on a private session bus, optionally with a
 * mock notification daemon on it. A fake event loop and window record every script sent to the
 * page. Commands go straight to the plugin's invoke, and the test thread then iterates GLib's
 * default main context until the reply arrives; work posted through the loop runs on that same
 * context. The session bus address is exported before the app is built. Helpers read back the
 * Notify and CloseNotification calls the mock recorded, make the mock emit signals or add methods,
 * and decode Notify's arguments.
 */
#include "tests/unit/notification/notification_harness.h"

#include <cstdlib>
#include <thread>

#include "shell/app/app_core.h"
#include "shell/plugins/plugins.h"

namespace shell::testing {
namespace {

// Each evaluated script is pushed into the shared list that delivered() returns.
// call_async_function always fails with "no page".
class RecordingWebView final : public platform::WebView {
 public:
  RecordingWebView(std::string label, std::shared_ptr<std::vector<std::string>> scripts)
      : label_(std::move(label)), scripts_(std::move(scripts)) {}
  const std::string& label() const override { return label_; }
  std::string current_url() const override { return "http://localhost:1430/"; }
  void evaluate_in_bridge_world(const std::string& script) override { scripts_->push_back(script); }
  void call_async_function(const std::string&, bool, ScriptResult done) override { done(std::unexpected("no page")); }

 private:
  std::string label_;
  std::shared_ptr<std::vector<std::string>> scripts_;
};

class RecordingWindow final : public platform::Window {
 public:
  // label_ is declared before webview_, so it copies label before label is moved into the webview.
  RecordingWindow(std::string label, std::shared_ptr<std::vector<std::string>> scripts)
      : label_(label), webview_(std::move(label), std::move(scripts)) {}
  const std::string& label() const override { return label_; }
  platform::WebView& webview() override { return webview_; }

 private:
  std::string label_;
  RecordingWebView webview_;
};

// The default main context of this thread is the application's main loop.
class TestLoop final : public platform::EventLoop {
 public:
  explicit TestLoop(std::shared_ptr<std::vector<std::string>> scripts) : scripts_(std::move(scripts)) {}
  std::expected<void, std::string> init(const platform::ApplicationSpec&) override { return {}; }
  // Calls on_ready once and returns at once. No loop runs here, because the tests drive the
  // context themselves.
  int run(std::function<void()> on_ready) override {
    on_ready();
    return 0;
  }
  std::expected<std::shared_ptr<platform::Window>, std::string> create_window(platform::WindowSpec spec) override {
    return std::make_shared<RecordingWindow>(spec.label, scripts_);
  }
  // The work is moved to the heap and handed to g_main_context_invoke_full on the default context.
  // It runs right away when this thread owns or can acquire that context, and otherwise on a later
  // iteration. The destroy callback deletes it afterwards.
  void post(std::function<void()> work) override {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void quit(int) override {}
  void on_end(std::function<void()>) override {}

 private:
  std::shared_ptr<std::vector<std::string>> scripts_;
};

// Serves no assets: every lookup is empty.
class NoAssets final : public AssetSource {
 public:
  void setup() override {}
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view) const override { return std::nullopt; }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_entries() const override { return {}; }
  std::vector<ScriptHash> script_hashes_for(std::string_view) const override { return {}; }
  std::optional<StoredAsset> stored_asset(std::string_view) const override { return std::nullopt; }
  KeyBounds key_bounds() const override { return {}; }
};

// A minimal context: product names, an authority built from an empty manifest table and an empty
// capability set, and no assets.
AppContext test_context() {
  AppContext context;
  context.config.product_name = "Nerio";
  context.config.identifier = "ro.nerio.test";
  context.package.name = "Nerio";
  context.authority = std::make_shared<acl::RuntimeAuthority>(acl::ManifestTable{}, acl::CapabilitySet{});
  context.assets = std::make_unique<NoAssets>();
  return context;
}

}  // namespace

// The order matters. The bus comes first, then the mock daemon, whose name is awaited before use,
// then the exported address, the app and the main window. Any failure aborts.
NotificationHarness::NotificationHarness(bool daemon) : dir_("shell-notification") {
  bus_.emplace(dir_.path(), "session");
  if (daemon) {
    bus_->start_mock({"--template", "notification_daemon"}, "notification-daemon");
    bus_->wait_for_name(kServer);
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  auto built = AppBuilder::default_builder()
                   .plugin(plugins::notification())
                   .event_loop(std::make_unique<TestLoop>(delivered_))
                   .build(test_context());
  if (!built) {
    std::fprintf(stderr, "cannot build the test application: %s\n", built.error().c_str());
    std::abort();
  }
  app_.emplace(std::move(*built));
  if (!WindowBuilder(app_->handle(), "main", "http://localhost:1430/").build()) std::abort();
}

NotificationHarness::~NotificationHarness() {
  // Let the plugin's connection notice nothing more before its bus goes.
  run_for(std::chrono::milliseconds(20));
}

// Unknown groups or commands give {false, "not handled"} without invoking anything. Otherwise the
// reply fills the shared optional, and the context is run until it is set or the limit passes.
Answer NotificationHarness::call_group(const std::string& group, const std::string& command, const Json& args,
                                       PageRef page) {
  auto answer = std::make_shared<std::optional<Answer>>();
  CommandCall call{"plugin:" + group + "|" + command,
                   args,
                   page.webview_label,
                   page.webview_label,
                   nullptr,
                   Reply([answer](bool ok, std::string json) { *answer = Answer{ok, Json::parse(json)}; }),
                   page};
  AppHandle app = app_->handle();
  Plugin* plugin = app.core().find_group(group);
  if (!plugin || !plugin->handles(command)) return Answer{false, "not handled"};
  plugin->invoke(command, call, app);
  if (!run_until([&] { return answer->has_value(); })) return Answer{false, "no answer in time"};
  return **answer;
}

Answer NotificationHarness::call(const std::string& command, const Json& args, PageRef page) {
  return call_group("notification", command, args, std::move(page));
}

// Reports a committed page load on the main webview, then registers a new token. pages_ is
// incremented each time, so the third page gets 31 zeros followed by "3". token holds 32 digits
// plus the NUL.
PageRef NotificationHarness::new_page() {
  AppCore& core = app_->handle().core();
  core.on_page_load(app_->handle().window("main")->webview(), platform::PageLoadEvent::committed);
  char token[33];
  std::snprintf(token, sizeof token, "%032x", ++pages_);  // the relay's form: 32 hexadecimal digits
  auto page = core.pages.page_of("main", token, "http://localhost:1430/");
  if (!page) std::abort();
  return *page;
}

// The recorded calls on the server's path, filtered to the named method.
std::vector<MockCall> NotificationHarness::notify_calls() const {
  return mock_calls(bus_->connection(), kServer, kPath, {"Notify"});
}

std::vector<MockCall> NotificationHarness::close_calls() const {
  return mock_calls(bus_->connection(), kServer, kPath, {"CloseNotification"});
}

// Sinks a floating tuple to take ownership of it, then wraps each child as a variant for
// EmitSignal's "av" argument. The signature is the tuple type without its parentheses: "(us)"
// becomes "us".
void NotificationHarness::daemon_emits(const char* signal, GVariant* args) const {
  GVariantPtr tuple(g_variant_ref_sink(args));
  GVariantBuilder boxed;
  g_variant_builder_init(&boxed, G_VARIANT_TYPE("av"));
  for (gsize i = 0; i < g_variant_n_children(tuple.get()); ++i) {
    GVariant* child = g_variant_get_child_value(tuple.get(), i);
    g_variant_builder_add(&boxed, "v", child);
    g_variant_unref(child);
  }
  std::string signature = g_variant_get_type_string(tuple.get());
  signature = signature.substr(1, signature.size() - 2);
  call_or_die(bus_->connection(), kServer, kPath, "org.freedesktop.DBus.Mock", "EmitSignal",
              g_variant_new("(sssav)", kServer, signal, signature.c_str(), &boxed));
}

// in and out are D-Bus signatures, and code is the method body text the mock runs when the method
// is called.
void NotificationHarness::daemon_method_does(const char* method, const char* in, const char* out,
                                             const std::string& code) const {
  call_or_die(bus_->connection(), kServer, kPath, "org.freedesktop.DBus.Mock", "AddMethod",
              g_variant_new("(sssss)", kServer, method, in, out, code.c_str()));
}

const std::vector<std::string>& NotificationHarness::delivered() const { return *delivered_; }

// Checks done before each iteration, and returns false only when the deadline passes first.
// Iterations do not block, and when nothing was dispatched it sleeps 2 ms so the loop does not
// spin.
bool NotificationHarness::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The limit is one second longer than the duration, so run_until's own deadline cannot end the run
// before the end time.
void NotificationHarness::run_for(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  run_until([&] { return std::chrono::steady_clock::now() > end; }, duration + std::chrono::seconds(1));
}

// Notify's arguments by position: 0 app name, 1 replaces id, 2 icon, 3 summary, 4 body, 5 actions,
// 6 hints, 7 timeout.
NotifyArgs notify_args(const MockCall& call) {
  NotifyArgs a;
  auto text = [&](std::size_t i) { return call.text(i); };
  a.app_name = text(0);
  a.replaces_id = call.number(1);
  a.icon = text(2);
  a.summary = text(3);
  a.body = text(4);
  gsize count = 0;
  // g_variant_get_strv returns an array whose strings point into the variant, so only the array
  // itself is freed.
  const gchar** actions = g_variant_get_strv(call.args.at(5).get(), &count);
  for (gsize i = 0; i < count; ++i) a.actions.emplace_back(actions[i]);
  g_free(actions);
  a.hints = Json::object();
  GVariantIter iter;
  g_variant_iter_init(&iter, call.args.at(6).get());
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // "{&sv}" borrows the key but returns a new reference to the value, which is released after each
  // entry. Only string and boolean hints are copied, and hints of other types are skipped.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) a.hints[key] = g_variant_get_string(value, nullptr);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) a.hints[key] = bool(g_variant_get_boolean(value));
    g_variant_unref(value);
  }
  a.timeout = g_variant_get_int32(call.args.at(7).get());
  return a;
}

}  // namespace shell::testing
