// The process plugin: exiting and restarting the program. Both end the application through
// the event loop, so the program's end hooks run and the web views' storage reaches the disk
// first.

#include "shell/plugins/plugins.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "shell/app/app.h"
#include "shell/plugins/process/program_image.h"

namespace shell::plugins {
namespace {

// The exit status from {"code": n}; absent or null means 0.
std::expected<int, std::string> exit_code(const CommandCall& call) {
  const Json* args = std::get_if<Json>(&call.payload);
  if (args && args->is_null()) return 0;
  if (!args || !args->is_object()) return std::unexpected("invalid args for command exit: expected an object");
  auto code = args->find("code");
  if (code == args->end() || code->is_null()) return 0;
  if (!code->is_number_integer() || code->get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
      code->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max())
    return std::unexpected("invalid args `code` for command `exit`: expected a 32-bit integer, got " + code->dump());
  return static_cast<int>(code->get<std::int64_t>());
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
