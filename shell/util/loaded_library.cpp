/*
 * Opens the library once under call_once and keeps either the handle or the loader's message.
 * Symbol lookups go through that handle and say which name is missing.
 */
#include "shell/util/loaded_library.h"

#include <dlfcn.h>

namespace shell::util {

std::expected<void*, std::string> LoadedLibrary::handle() {
  std::call_once(opened_, [this] {
    // RTLD_NOW resolves every symbol at open, so an incomplete library fails here rather than at a
    // later call.
    handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = ::dlerror();
      open_error_ = "cannot load " + soname_ + (why ? std::string(": ") + why : std::string());
    }
  });
  // A failed open is not retried; each call returns the stored message.
  if (!handle_) return std::unexpected(open_error_);
  return handle_;
}

std::expected<void*, std::string> LoadedLibrary::address(const char* name) {
  auto library = handle();
  if (!library) return std::unexpected(library.error());
  ::dlerror();  // clear an earlier message, so the one below is this lookup's
  void* found = ::dlsym(*library, name);
  if (!found) return std::unexpected(soname_ + " has no " + name);
  return found;
}

}  // namespace shell::util
