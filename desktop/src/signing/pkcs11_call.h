#pragma once
// Calls into a module's function list, with the outcome described the way the
// error texts need it: the PKCS #11 function and its answer by name.

#include <p11-kit/pkcs11.h>

#include <string>

namespace nerio {

// What one call into a module came to.
struct [[nodiscard]] CallOutcome {
  const char* function;  // e.g. "C_Login"
  CK_RV rv = CKR_OK;
  bool missing = false;  // the module's function list has a null entry for it

  bool ok() const noexcept { return !missing && rv == CKR_OK; }
  // "C_Login: CKR_PIN_INCORRECT", or "C_Login: missing from the module's function list".
  std::string cause() const;
};

// The CKR_ name of a return value; unknown values are written in hexadecimal
// ("CKR_VENDOR_DEFINED+0x2a", "unknown CK_RV 0x1234").
std::string rv_name(CK_RV rv);

// Calls `fn` unless the function list left it null: a module that breaks the
// standard that way fails the one call that needs the entry, nothing more.
template <typename Fn, typename... Args>
CallOutcome invoke_entry(Fn fn, const char* name, Args... args) {
  if (fn == nullptr) return {name, CKR_FUNCTION_NOT_SUPPORTED, true};
  return {name, fn(args...), false};
}

}  // namespace nerio

// NERIO_P11_CALL(functions, C_Login, session, ...) calls functions.C_Login and
// names it "C_Login" in the outcome, so the name cannot drift from the call.
#define NERIO_P11_CALL(functions, fn, ...) ::nerio::invoke_entry((functions).fn, #fn __VA_OPT__(, ) __VA_ARGS__)
