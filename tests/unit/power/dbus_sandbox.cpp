#include "tests/unit/power/dbus_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

extern char** environ;

namespace nerio::testing {
namespace {

using namespace std::chrono_literals;
constexpr auto kStartDeadline = 15s;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "dbus sandbox: %s\n", what.c_str());
  std::abort();
}

// Reads the first line that the bus prints (its address) once it listens.
std::string read_line(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (line.empty() || line.back() != '\n') {
    pollfd ready{fd, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline || ::poll(&ready, 1, 100) < 0) die("bus did not start");
    if (ready.revents == 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) die("bus ended before printing its address");
    line += c;
  }
  line.pop_back();
  return line;
}

GObjectPtr<GDBusConnection> connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) die(std::string("cannot connect: ") + error->message);
  return GObjectPtr<GDBusConnection>(connection);
}

void wait_for_name(GDBusConnection* bus, const char* name) {
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    GVariantPtr reply = call_or_die(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", name), "(b)");
    gboolean has_owner = FALSE;
    g_variant_get(reply.get(), "(b)", &has_owner);
    if (has_owner) return;
    std::this_thread::sleep_for(20ms);
  }
  die(std::string("no mock took the name ") + name);
}

}  // namespace

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv, int output_fd, const std::string& log_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, output_fd >= 0 ? output_fd : STDERR_FILENO, STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) die("cannot start " + argv[0]);
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::unique_ptr<DbusSandbox> DbusSandbox::start() {
  std::unique_ptr<DbusSandbox> sandbox(new DbusSandbox);
  std::string dir_template = (std::filesystem::temp_directory_path() / "nerio-power-XXXXXX").string();
  if (::mkdtemp(dir_template.data()) == nullptr) die("cannot make a temporary folder");
  sandbox->dir_ = dir_template;

  auto start_bus = [&](const char* name) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) die("pipe");
    sandbox->processes_.push_back(ChildProcess::spawn(
        {"dbus-daemon", "--nofork", "--config-file=" NERIO_DBUS_FIXTURES "/private-bus.conf",
         "--address=unix:path=" + sandbox->dir_ + "/" + name, "--print-address=1"},
        pipe_fds[1], sandbox->dir_ + "/" + name + "-bus.log"));
    ::close(pipe_fds[1]);
    std::string address = read_line(pipe_fds[0]);
    ::close(pipe_fds[0]);
    return address;
  };
  sandbox->session_address_ = start_bus("session");
  sandbox->system_address_ = start_bus("system");
  sandbox->use_sandbox_buses();
  sandbox->session_ = connect(sandbox->session_address_);
  sandbox->system_ = connect(sandbox->system_address_);

  // Both mocks start together; each takes about a third of a second.
  sandbox->processes_.push_back(ChildProcess::spawn(
      {"/usr/bin/python3", "-m", "dbusmock", "--template", "logind"}, -1, sandbox->dir_ + "/logind.log"));
  sandbox->processes_.push_back(ChildProcess::spawn(
      {"/usr/bin/python3", "-m", "dbusmock", "--session", "org.freedesktop.ScreenSaver",
       "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
      -1, sandbox->dir_ + "/screensaver.log"));
  wait_for_name(sandbox->system(), "org.freedesktop.login1");
  wait_for_name(sandbox->session(), "org.freedesktop.ScreenSaver");
  return sandbox;
}

DbusSandbox::~DbusSandbox() {
  // Our connections go before their buses, so GDBus has no "closed" to report.
  session_.reset();
  system_.reset();
  while (!processes_.empty()) processes_.pop_back();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void DbusSandbox::use_sandbox_buses() const {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session_address_.c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system_address_.c_str(), 1);
}

GVariantPtr call_or_die(GDBusConnection* connection, const char* destination, const char* path,
                        const char* interface, const char* method, GVariant* parameters, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) die(std::string(method) + " failed: " + error->message);
  return GVariantPtr(reply);
}

}  // namespace nerio::testing
