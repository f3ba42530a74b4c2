#include "desktop/src/signing/token_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <optional>
#include <string_view>
#include <utility>

#include "desktop/src/signing/messages.h"
#include "desktop/src/signing/pkcs11_call.h"

namespace nerio {
namespace {

std::string dl_error() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown dynamic loader error";
}

// "{prefix} ({path}): {cause}", the path exactly as the caller gave it.
std::string with_path(std::string_view prefix, const std::string& path, const std::string& cause) {
  return std::string(prefix) + " (" + path + "): " + cause;
}

std::string inaccessible(const std::string& path, const std::string& cause) {
  return with_path(kModuleInaccessible, path, cause);
}

// Why the file at `path` cannot be a module, or nothing when it is a regular file (or when
// it cannot be looked at, which the loader then reports). The loader would read a FIFO or
// a device as it stands: a FIFO blocks until someone writes to it, a device may never end.
std::optional<std::string> not_a_regular_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  const char* kind = S_ISDIR(info.st_mode)    ? "a folder"
                     : S_ISFIFO(info.st_mode) ? "a FIFO"
                     : S_ISCHR(info.st_mode)  ? "a character device"
                     : S_ISBLK(info.st_mode)  ? "a block device"
                     : S_ISSOCK(info.st_mode) ? "a socket"
                                              : "not a file";
  return std::string("not a regular file but ") + kind;
}

}  // namespace

LoadedLibrary::LoadedLibrary(LoadedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

LoadedLibrary::~LoadedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

TokenModule::TokenModule(LoadedLibrary library, CK_FUNCTION_LIST* functions) noexcept
    : library_(std::move(library)), functions_(functions) {}

TokenModule::TokenModule(TokenModule&& other) noexcept
    : library_(std::move(other.library_)), functions_(std::exchange(other.functions_, nullptr)) {}

TokenModule::~TokenModule() {
  // The library itself is unloaded afterwards, by library_'s destructor.
  if (functions_ != nullptr) (void)NERIO_P11_CALL(*functions_, C_Finalize, nullptr);
}

std::expected<TokenModule, std::string> load_module(const std::string& path) {
  // dlopen would cut the path at a NUL and read "" as the program itself;
  // neither is the file that the caller named.
  if (path.empty()) return std::unexpected(inaccessible(path, "empty path"));
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(inaccessible(path, "the path holds a NUL character"));
  }

  if (auto cause = not_a_regular_file(path)) return std::unexpected(inaccessible(path, *cause));

  dlerror();  // clear any stale message
  LoadedLibrary library(dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL));
  if (library.handle() == nullptr) return std::unexpected(inaccessible(path, dl_error()));

  dlerror();
  void* entry = dlsym(library.handle(), "C_GetFunctionList");
  if (entry == nullptr) return std::unexpected(inaccessible(path, "C_GetFunctionList: " + dl_error()));

  CK_FUNCTION_LIST* functions = nullptr;
  const auto get_list = reinterpret_cast<CK_C_GetFunctionList>(entry);
  if (const CK_RV rv = get_list(&functions); rv != CKR_OK) {
    return std::unexpected(inaccessible(path, "C_GetFunctionList: " + rv_name(rv)));
  }
  if (functions == nullptr) {
    return std::unexpected(inaccessible(path, "C_GetFunctionList: CKR_OK without a function list"));
  }

  // From here on the module is released by TokenModule, C_Finalize included,
  // also when C_Initialize fails.
  TokenModule module(std::move(library), functions);
  CK_C_INITIALIZE_ARGS args{};
  args.CreateMutex = nullptr;
  args.DestroyMutex = nullptr;
  args.LockMutex = nullptr;
  args.UnlockMutex = nullptr;
  args.flags = CKF_OS_LOCKING_OK;
  args.pReserved = nullptr;
  if (const auto init = NERIO_P11_CALL(*functions, C_Initialize, &args); !init.ok()) {
    return std::unexpected(with_path(kInitFailed, path, init.cause()));
  }
  return module;
}

Session::Session(const CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE handle) noexcept
    : functions_(functions), handle_(handle) {}

Session::Session(Session&& other) noexcept
    : functions_(std::exchange(other.functions_, nullptr)), handle_(other.handle_) {}

Session::~Session() {
  if (functions_ != nullptr) (void)NERIO_P11_CALL(*functions_, C_CloseSession, handle_);
}

std::expected<Session, std::string> Session::open(const TokenModule& module, CK_SLOT_ID slot, CK_FLAGS flags) {
  CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
  const auto opened = NERIO_P11_CALL(module.functions(), C_OpenSession, slot, flags, nullptr, nullptr, &handle);
  if (!opened.ok()) return std::unexpected(opened.cause());
  return Session(&module.functions(), handle);
}

}  // namespace nerio
