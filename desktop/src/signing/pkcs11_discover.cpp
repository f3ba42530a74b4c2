#include "desktop/src/signing/pkcs11_discover.h"

#include <sys/stat.h>

#include <span>

#include "desktop/src/signing/first_cert.h"
#include "desktop/src/signing/label_text.h"
#include "desktop/src/signing/pkcs11_call.h"
#include "desktop/src/signing/slot_list.h"
#include "desktop/src/signing/token_module.h"
#include "shell/util/base64.h"

namespace nerio {
namespace {

// Metadata, following symbolic links. A folder or a text file passes here and
// is dropped by load_module.
bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string token_label(const TokenModule& module, CK_SLOT_ID slot) {
  CK_TOKEN_INFO info{};
  if (!NERIO_P11_CALL(module.functions(), C_GetTokenInfo, slot, &info).ok()) return {};
  return token_label_text(std::span<const std::uint8_t>(info.label, sizeof info.label));
}

TokenInfo describe_slot(const TokenModule& module, const std::string& path, CK_SLOT_ID slot) {
  TokenInfo token{path, slot, token_label(module, slot), {}, {}};
  // Read-only and without login: only public objects are visible.
  if (auto session = Session::open(module, slot, CKF_SERIAL_SESSION)) {
    if (auto cert = read_first_cert(*session)) {
      token.cert_b64 = shell::base64_encode(cert->value);
      token.cert_label = std::move(cert->label);
    }
  }  // the session closes here, before the next slot's opens
  return token;
}

}  // namespace

std::expected<std::vector<TokenInfo>, std::string> pkcs11_discover(const std::vector<std::string>& module_paths) {
  std::vector<TokenInfo> tokens;
  for (const std::string& path : module_paths) {
    if (!path_exists(path)) continue;
    auto module = load_module(path);
    if (!module) continue;  // the message only matters to pkcs11_sign
    const auto slots = token_slots(*module);
    if (!slots) continue;
    for (const CK_SLOT_ID slot : *slots) tokens.push_back(describe_slot(*module, path, slot));
  }  // each module is finalised and unloaded at the end of its iteration
  return tokens;
}

}  // namespace nerio
