#include "shell/plugins/process/program_image.h"

#include <dirent.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "shell/util/proc_text.h"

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

std::vector<int> child_processes() {
  std::vector<int> children;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string text = shell::util::read_proc_text(std::string("/proc/") + entry->d_name + "/stat");
    auto name_end = text.rfind(')');  // the name may hold spaces and parentheses
    if (name_end == std::string::npos) continue;
    std::istringstream rest(text.substr(name_end + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == self) children.push_back(std::stoi(entry->d_name));
  }
  closedir(proc);
  return children;
}

void end_child_processes(std::chrono::milliseconds grace) {
  for (pid_t child : child_processes()) kill(child, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    pid_t ended = waitpid(-1, nullptr, WNOHANG);
    if (ended > 0) continue;
    if (ended < 0) return;  // ECHILD: none is left
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (pid_t child : child_processes()) kill(child, SIGKILL);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

std::string replace_process(const ProgramImage& image) {
  // The new start keeps this process id, and with it this process's children: helpers of
  // the web engine that are still ending (its network process, the sandbox's bwrap) would
  // be left as zombies that nothing reaps, or run on unknown to the new start. End and
  // reap them first; their work (storage) was written out before the event loop ended.
  end_child_processes(std::chrono::seconds(2));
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
