#include "desktop/src/signing/pkcs11_sign.h"

#include <algorithm>
#include <array>
#include <vector>

#include "desktop/src/signing/first_cert.h"
#include "desktop/src/signing/messages.h"
#include "desktop/src/signing/object_search.h"
#include "desktop/src/signing/pkcs11_call.h"
#include "desktop/src/signing/slot_list.h"
#include "desktop/src/signing/token_module.h"
#include "shell/util/base64.h"

namespace nerio {
namespace {

// RSA signatures are a few hundred bytes; a larger length is a broken module.
constexpr CK_ULONG kMaxSignatureLength = 64 * 1024;

std::unexpected<std::string> fail(std::string_view prefix, const std::string& cause) {
  return std::unexpected(std::string(prefix) + cause);
}

// Logs in as the normal user and wipes the PIN as soon as C_Login returns,
// whatever it answered. An empty PIN goes as length zero with a real pointer,
// so the module never takes it for a request to use its own PIN pad.
CallOutcome log_in(const Session& session, shell::SecretString pin) {
  // Modules take the PIN through a non-const pointer but only read it.
  const auto outcome = NERIO_P11_CALL(session.functions(), C_Login, session.handle(), CKU_USER,
                                      const_cast<CK_UTF8CHAR*>(pin.data()), pin.size());
  pin.release();
  return outcome;
}

std::expected<std::vector<CK_OBJECT_HANDLE>, std::string> signing_keys(const Session& session) {
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_BBOOL can_sign = CK_TRUE;
  std::array<CK_ATTRIBUTE, 2> search_template = {{
      {CKA_CLASS, &key_class, sizeof key_class},
      {CKA_SIGN, &can_sign, sizeof can_sign},
  }};
  return find_objects(session, search_template);
}

// C_SignInit, C_Sign for the length, C_Sign into a buffer of that length. The
// token hashes the data itself (SHA-256, then PKCS #1 v1.5).
std::expected<std::vector<std::uint8_t>, std::string> sign_data(const Session& session, CK_OBJECT_HANDLE key,
                                                                std::vector<std::uint8_t> data) {
  const CK_FUNCTION_LIST& functions = session.functions();
  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
  if (const auto init = NERIO_P11_CALL(functions, C_SignInit, session.handle(), &mechanism, key); !init.ok()) {
    return std::unexpected(init.cause());
  }
  // Empty data still gets a real pointer: some modules reject a null one.
  if (data.empty()) data.reserve(1);
  CK_ULONG length = 0;
  if (const auto query = NERIO_P11_CALL(functions, C_Sign, session.handle(), data.data(), data.size(), nullptr, &length);
      !query.ok()) {
    return std::unexpected(query.cause());
  }
  if (length == 0 || length > kMaxSignatureLength) {
    return std::unexpected("C_Sign: implausible signature length " + std::to_string(length));
  }
  std::vector<std::uint8_t> signature(length);
  const CK_ULONG room = length;
  if (const auto sign = NERIO_P11_CALL(functions, C_Sign, session.handle(), data.data(), data.size(),
                                       signature.data(), &length);
      !sign.ok()) {
    return std::unexpected(sign.cause());
  }
  if (length > room) {
    return std::unexpected("C_Sign: reported " + std::to_string(length) + " bytes for room of " +
                           std::to_string(room));
  }
  signature.resize(length);
  return signature;
}

}  // namespace

std::expected<SignResult, std::string> pkcs11_sign(const std::string& module_path, std::uint64_t slot_id,
                                                   shell::SecretString pin, const std::string& data_b64) {
  auto data = shell::base64_decode(data_b64);
  if (!data) return fail(kInvalidData, data.error());

  // Declaration order is release order: the session closes before the module
  // is finalised and unloaded, on every return below.
  auto module = load_module(module_path);
  if (!module) return std::unexpected(module.error());

  const auto slots = token_slots(*module);
  if (!slots) return fail(kSlotListFailed, slots.error());
  if (std::find(slots->begin(), slots->end(), slot_id) == slots->end()) return std::unexpected(std::string(kTokenGone));

  auto session = Session::open(*module, slot_id, CKF_SERIAL_SESSION | CKF_RW_SESSION);
  if (!session) return fail(kOpenSessionFailed, session.error());

  if (const auto login = log_in(*session, std::move(pin)); !login.ok()) return fail(kLoginFailed, login.cause());

  const auto keys = signing_keys(*session);
  if (!keys) return fail(kKeySearchFailed, keys.error());
  if (keys->empty()) return std::unexpected(std::string(kNoSigningKey));

  // The first handle found, as it is: its type, size and id are not looked at.
  auto signature = sign_data(*session, keys->front(), std::move(*data));
  if (!signature) return fail(kSignFailed, signature.error());

  // Still logged in, so a certificate stored as a private object is seen too.
  SignResult result;
  if (auto cert = read_first_cert(*session)) result.cert_b64 = shell::base64_encode(cert->value);
  result.signature_b64 = shell::base64_encode(*signature);
  return result;
}

}  // namespace nerio
