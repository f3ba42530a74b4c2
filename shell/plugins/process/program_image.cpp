#include "shell/plugins/process/program_image.h"

#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace shell::plugins {

std::expected<ProgramImage, std::string> current_program_image() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("cannot find the program's executable: " + error.message());
  // A file replaced since the start (by an update) shows as "<path> (deleted)": the path
  // is where the program's executable lies now.
  constexpr std::string_view replaced = " (deleted)";
  if (std::string text = executable.string(); text.ends_with(replaced) && !std::filesystem::exists(executable, error))
    executable = text.substr(0, text.size() - replaced.size());
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (!in.eof() && in.fail()) return std::unexpected("cannot read the program's arguments");
  ProgramImage image{executable.string(), {}};
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    image.args.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (image.args.empty()) image.args.push_back(image.executable);
  return image;
}

std::expected<void, std::string> check_startable(const ProgramImage& image) {
  if (access(image.executable.c_str(), X_OK) != 0)
    return std::unexpected("cannot start " + image.executable + " again: " + std::strerror(errno));
  return {};
}

std::string replace_process(const ProgramImage& image) {
  std::vector<char*> argv;
  for (const auto& a : image.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The new start gets a clean slate: no blocked signals, and no descriptor of ours
  // (sockets, the window system's and the buses' connections) but the standard three.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  execv(image.executable.c_str(), argv.data());
  return "cannot start " + image.executable + " again: " + std::strerror(errno);
}

}  // namespace shell::plugins
