/*
 * Sets up the fixtures the plugin tests use: scratch folders, whole-file writes and reads, a shell
 * script registered as the default handler for addresses and folders, and a dbusmock process that
 * owns org.freedesktop.FileManager1. Neither fixture talks to the tests directly. The script
 * appends each address to a file, and dbusmock logs its calls to another, so the tests read those
 * files after the program under test has run.
 */
#include "e2e_fixtures.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace plugins_e2e {
namespace {

std::string env_or_die(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so the handler files are never written below an empty folder
  // path.
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set: run under tests/e2e/with-display");
  return value;
}

}  // namespace

std::string make_scratch_dir() {
  // mkdtemp rewrites the six X's in place, so the template must be a writable array.
  char name[] = "/tmp/plugins-e2e.XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
  return name;
}

void write_file(const std::string& path, const std::string& text, bool executable) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Truncates any existing file, so each call replaces the whole content.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  // The executable bit lets the desktop entry's Exec line run the script directly.
  if (executable) chmod(path.c_str(), 0755);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

RecordingHandler::RecordingHandler() {
  std::string dir = make_scratch_dir();
  record_ = dir + "/opened.txt";
  // Appends the first argument, one per line; printf '%s' keeps backslashes in an address as they
  // are.
  write_file(dir + "/record.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_ + "'\n", true);
  const std::string data_home = env_or_die("XDG_DATA_HOME"), config_home = env_or_die("XDG_CONFIG_HOME");
  // The %u field code hands the single address to the script; mimeapps.list below makes this entry
  // the default for each listed type.
  write_file(data_home + "/applications/e2e-recorder.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + dir +
                 "/record.sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                 "inode/directory;\nNoDisplay=true\n");
  write_file(config_home + "/mimeapps.list",
             "[Default Applications]\nx-scheme-handler/http=e2e-recorder.desktop\n"
             "x-scheme-handler/https=e2e-recorder.desktop\nx-scheme-handler/mailto=e2e-recorder.desktop\n"
             "inode/directory=e2e-recorder.desktop\n");
}

std::vector<std::string> RecordingHandler::opened(std::size_t count, std::chrono::milliseconds wait) const {
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::vector<std::string> lines;
    // A missing record file reads as empty, so this yields no lines before the first open or after
    // forget.
    std::istringstream in(read_file(record_));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Returns once count lines exist or the deadline has passed, so count 0 returns at the first
    // read and a late return may hold fewer lines.
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void RecordingHandler::forget() const { std::filesystem::remove(record_); }

FileManagerMock::FileManagerMock() {
  log_ = make_scratch_dir() + "/calls.log";
  pid_ = fork();
  if (pid_ == 0) {
    // The child becomes the mock server, logging each call to log_; _exit(127) ends a child whose
    // exec failed without running the parent's exit handlers.
    execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--session", "-l", log_.c_str(),
          "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", nullptr);
    _exit(127);
  }
  // Wait for the name on the bus, then give the mock its method.
  const std::string add =
      "gdbus call --session -d org.freedesktop.FileManager1 -o /org/freedesktop/FileManager1 "
      "-m org.freedesktop.DBus.Mock.AddMethod org.freedesktop.FileManager1 ShowItems ass '' '' >/dev/null 2>&1";
  // AddMethod only succeeds once the mock owns its name, so it also serves as the readiness check:
  // 200 tries 50 ms apart give about ten seconds. The method takes a string array ('as'), and its
  // empty out signature and code make it return nothing.
  for (int i = 0; i < 200; ++i) {
    if (std::system(add.c_str()) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the file manager mock did not start");
}

FileManagerMock::~FileManagerMock() {
  // pid_ stays -1 if fork failed; waitpid reaps the child so no zombie is left.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::vector<std::string> FileManagerMock::show_items_calls() const {
  std::vector<std::string> calls;
  std::istringstream in(read_file(log_));
  for (std::string l; std::getline(in, l);)
    if (l.find("ShowItems") != std::string::npos) calls.push_back(l);
  return calls;
}

}  // namespace plugins_e2e
