// The process plugin: exiting and restarting the program. Both end the application through
// the event loop, so the program's end hooks run and the web views' storage reaches the disk
// first.

#include "shell/plugins/plugins.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "shell/app/app.h"
#include "shell/app/command_args.h"
#include "shell/plugins/process/program_image.h"

namespace shell::plugins {
namespace {

// The exit status from {"code": n}; absent or null means 0.
std::expected<int, std::string> exit_code(const CommandCall& call) {
  CommandArgs args("exit", call.payload);
  if (std::holds_alternative<Json>(call.payload) && !args.optional("code")) return 0;
  auto code = args.i64("code");
  if (!code) return std::unexpected(code.error());
  if (*code < std::numeric_limits<std::int32_t>::min() || *code > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(args.invalid("code", "invalid value: integer `" + std::to_string(*code) + "`, expected i32"));
  return static_cast<int>(*code);
}

class ProcessPlugin : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  std::expected<void, std::string> initialize(const AppHandle&, const Json&) override {
    // Read now, while the executable's path still names the running file: an update may
    // put a new file there before the restart.
    auto image = current_program_image();
    if (image) image_ = std::move(*image);
    else image_error_ = image.error();
    return {};
  }

  bool handles(std::string_view command) const override { return command == "exit" || command == "restart"; }

  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    if (command == "exit") {
      auto code = exit_code(call);
      if (!code) return call.reply.reject(code.error());
      call.reply.resolve(nullptr);
      app.exit(*code);
      return;
    }
    if (restarting_) return call.reply.reject("the program is already restarting");
    if (!image_) return call.reply.reject("cannot restart: " + image_error_);
    if (auto ok = check_startable(*image_); !ok) return call.reply.reject(ok.error());
    restarting_ = true;
    call.reply.resolve(nullptr);
    app.after_loop([image = *image_] {
      std::fflush(nullptr);
      std::string error = replace_process(image);
      std::fprintf(stderr, "%s\n", error.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    });
    app.exit(0);
  }

 private:
  std::optional<ProgramImage> image_;
  std::string image_error_;
  bool restarting_ = false;
};

}  // namespace

std::unique_ptr<Plugin> process() { return std::make_unique<ProcessPlugin>(); }

}  // namespace shell::plugins
