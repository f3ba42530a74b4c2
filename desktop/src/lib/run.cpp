#include "desktop/src/lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/src/lib/context.h"
#include "desktop/src/lib/dispatch_command.h"
#include "desktop/src/lib/setup_app.h"
#include "desktop/src/power/keep_awake.h"
#include "desktop/src/sound/alarm_state.h"
#include "nerio_asset_table.h"
#include "nerio_capabilities.h"
#include "shell/http/broken_pipe.h"
#include "shell/http/heap_settings.h"
#include "shell/plugins/plugins.h"

namespace nerio {
namespace {

constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  std::exit(kFatalStatus);
}

struct ContextJob {
  std::function<std::expected<shell::AppContext, std::string>(shell::AssetTable)> builder;
  shell::AssetTable assets;
  std::optional<shell::AppContext> context;
};

void* create_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  auto context = job->builder(std::move(job->assets));
  if (!context) {
    // The builder's own report; the main thread adds the line that ends start-up.
    std::fprintf(stderr, "fatal error while building the application context: %s\n", context.error().c_str());
    return nullptr;
  }
  job->context = std::move(*context);
  return nullptr;
}

// Builds the application context on a thread of its own with a large stack and waits
// for it; the asset table moves in and the context moves out.
shell::AppContext build_context_on_thread(ContextJob job, std::size_t stack_size) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attr, stack_size);
  if (error == 0) error = pthread_create(&thread, &attr, create_context, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.context) fatal("failed to create the generated application context");
  return std::move(*job.context);
}

// Before the program ends, however it ends: the alarm falls silent and the machine may
// sleep again. The alarm's lock and the keep-awake lock are taken one after the other.
void release_on_end(const shell::AppHandle& app) {
  if (auto alarm = app.state<AlarmState>()) {
    (void)set_order_alarm(*alarm, false);
    (void)set_alarm_active(*alarm, false);
  }
  (void)set_keep_awake(false);
}

}  // namespace

RunOptions default_run_options() {
  RunOptions options;
  options.asset_table = builtin_asset_table;
  options.context_builder = build_app_context;
  return options;
}

void run() { run_with(default_run_options()); }

void run_with(RunOptions options) {
  shell::http::apply_serving_heap_settings();
  // 1-4. The default builder (standard menu on) and the opener, notification and process plugins.
  shell::AppBuilder builder = shell::AppBuilder::default_builder();
  builder.plugin(shell::plugins::opener()).plugin(shell::plugins::notification()).plugin(shell::plugins::process());
  // 5. The alarm state under managed state.
  builder.manage<AlarmState>();
  builder.on_end(release_on_end);
  // 6. The program's own commands.
  builder.invoke_handler(dispatch_command);
  builder.program_commands(shell::acl::program_command_rule(capabilities()));
  // 7. The updater, configured from the built-in configuration when it is initialised.
  builder.plugin(shell::plugins::updater());
  for (auto& plugin : options.extra_plugins) builder.plugin(std::move(plugin));
  // 8. The start-up hook, with the port as its state.
  std::uint16_t port = options.port;
  builder.setup(options.setup ? options.setup : [port](const shell::AppHandle& app) { return setup_app(app, port); });
  // 9. The application context, on its own thread.
  shell::AppContext context =
      build_context_on_thread(ContextJob{options.context_builder, options.asset_table(), std::nullopt},
                              options.context_stack_size);
  // 10-13. The runtime, the menu, the built-in command groups, the plugins.
  auto app = builder.build(std::move(context));
  if (!app) fatal("error while running application: " + app.error());
  // 14. The event loop; the program handles none of its run events.
  int status = app->run([](const shell::AppHandle&, shell::RunEvent) {});
  // The loopback server and an alarm worker may still be running on their detached
  // threads: end the process without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(status);
}

// A write to a connection whose peer has gone must fail with an error, not end the
// process: ignore the broken-pipe signal from the very start.
[[gnu::constructor]] void ignore_broken_pipe_at_start() { shell::http::ignore_broken_pipe(); }

}  // namespace nerio
