#pragma once
// A shared library opened the first time a feature needs it rather than when the program
// starts. The HTTPS client, the audio output and the MP3 decoder each pull in a dozen
// libraries of their own; loading them on first use keeps them out of the start-up path of
// a program that may never check for an update or sound an alarm.

#include <expected>
#include <mutex>
#include <string>

namespace shell::util {

class LoadedLibrary {
 public:
  // `soname` is the name the dynamic loader looks for, such as "libcurl.so.4".
  explicit LoadedLibrary(std::string soname) : soname_(std::move(soname)) {}
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Opens the library on the first call; every later call gives the same outcome. The
  // library stays loaded until the process ends (its own threads may still run in it).
  std::expected<void*, std::string> handle();

  // The address of `name` in the library, or why there is none.
  std::expected<void*, std::string> address(const char* name);

  // Fills `slot` with the function `name`, keeping the first failure in `failure`.
  template <class Fn>
  void bind(const char* name, Fn& slot, std::string& failure) {
    auto found = address(name);
    if (!found) {
      if (failure.empty()) failure = found.error();
      slot = nullptr;
      return;
    }
    slot = reinterpret_cast<Fn>(*found);
  }

  const std::string& soname() const { return soname_; }

 private:
  std::string soname_;
  std::once_flag opened_;
  void* handle_ = nullptr;
  std::string open_error_;
};

// A table of a library's functions, bound once: `bind_all(library, api, failure)` fills
// the table and leaves the first failure in `failure`. Meant to be held in a function-local
// static, so that the first caller loads the library and every caller sees one outcome.
template <class Api>
class FunctionTable {
 public:
  template <class BindAll>
  FunctionTable(std::string soname, BindAll bind_all) : library_(std::move(soname)) {
    bind_all(library_, api_, failure_);
  }

  std::expected<const Api*, std::string> get() const {
    if (!failure_.empty()) return std::unexpected(failure_);
    return &api_;
  }

 private:
  LoadedLibrary library_;
  Api api_{};
  std::string failure_;
};

}  // namespace shell::util
