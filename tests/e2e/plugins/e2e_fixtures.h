#pragma once
// Fixtures of the plugin tests: a default handler that records what it is asked to open,
// and a file manager mocked on the session bus by python3-dbusmock.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace plugins_e2e {

std::string make_scratch_dir();
void write_file(const std::string& path, const std::string& text, bool executable = false);
std::string read_file(const std::string& path);

// Makes a script the desktop's default handler for http, https, mailto and folders, in the
// XDG folders of this test run; it appends each address it gets to a file, one per line.
class RecordingHandler {
 public:
  RecordingHandler();
  // The addresses recorded so far, waiting up to `wait` for at least `count` of them.
  std::vector<std::string> opened(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5)) const;
  void forget() const;

 private:
  std::string record_;
};

// org.freedesktop.FileManager1 with a ShowItems method, on the test run's session bus.
class FileManagerMock {
 public:
  FileManagerMock();
  ~FileManagerMock();
  FileManagerMock(const FileManagerMock&) = delete;
  FileManagerMock& operator=(const FileManagerMock&) = delete;
  // The lines of dbusmock's call log that name ShowItems.
  std::vector<std::string> show_items_calls() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
};

}  // namespace plugins_e2e
