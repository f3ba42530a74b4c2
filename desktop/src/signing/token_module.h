#pragma once
// A PKCS #11 module loaded by path and initialised for one command call, and
// the sessions opened on it. Both are RAII owners: a module is finalised and
// unloaded, and a session closed, on every path out of the scope that holds it.

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <expected>
#include <string>

namespace nerio {

// Slot ids cross the bridge as unsigned 64-bit numbers.
static_assert(sizeof(CK_ULONG) == 8 && sizeof(CK_SLOT_ID) == sizeof(std::uint64_t));

// The shared library as the dynamic loader gave it; dlclose on destruction.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(void* handle) noexcept : handle_(handle) {}
  LoadedLibrary(LoadedLibrary&& other) noexcept;
  LoadedLibrary& operator=(LoadedLibrary&&) = delete;
  ~LoadedLibrary();

  void* handle() const noexcept { return handle_; }

 private:
  void* handle_;
};

// A loaded module whose C_Initialize has been called. Releasing it calls
// C_Finalize (its answer ignored), then unloads the library. C_Logout is never
// called: a login ends with its session and the finalisation.
class TokenModule {
 public:
  TokenModule(TokenModule&& other) noexcept;
  TokenModule& operator=(TokenModule&&) = delete;
  ~TokenModule();

  // The module's own function list; it lives inside the loaded library.
  const CK_FUNCTION_LIST& functions() const noexcept { return *functions_; }

 private:
  friend std::expected<TokenModule, std::string> load_module(const std::string& path);
  TokenModule(LoadedLibrary library, CK_FUNCTION_LIST* functions) noexcept;

  LoadedLibrary library_;
  CK_FUNCTION_LIST* functions_;  // null once moved from
};

// Loads the library at `path` exactly as given (dlopen, RTLD_LAZY | RTLD_LOCAL),
// takes its function list and initialises it with operating-system locking.
// Errors: "Modul PKCS#11 inaccesibil ({path}): {cause}" when the library or its
// function list cannot be had, "Init PKCS#11 eşuat ({path}): {cause}" when
// C_Initialize answers anything but CKR_OK (already-initialised included; the
// module is then finalised and unloaded all the same).
std::expected<TokenModule, std::string> load_module(const std::string& path);

// A session on a module's slot; C_CloseSession (answer ignored) on destruction.
// A session must not outlive its module: declare it after the module, so that
// it is closed before the module is finalised.
class Session {
 public:
  // Opens a session with the given flags, no application pointer and no
  // notification callback. The error is the cause ("C_OpenSession: CKR_...").
  static std::expected<Session, std::string> open(const TokenModule& module, CK_SLOT_ID slot, CK_FLAGS flags);

  Session(Session&& other) noexcept;
  Session& operator=(Session&&) = delete;
  ~Session();

  const CK_FUNCTION_LIST& functions() const noexcept { return *functions_; }
  CK_SESSION_HANDLE handle() const noexcept { return handle_; }

 private:
  Session(const CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE handle) noexcept;

  const CK_FUNCTION_LIST* functions_;  // null once moved from
  CK_SESSION_HANDLE handle_;
};

}  // namespace nerio
