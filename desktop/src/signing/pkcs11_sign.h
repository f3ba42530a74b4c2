#pragma once
// The command pkcs11_sign: one signature with a token's first signing key.

#include <cstdint>
#include <expected>
#include <string>

#include "desktop/src/signing/token_types.h"
#include "shell/util/secret_string.h"

namespace nerio {

// Decodes `data_b64` (strict Base64) before anything is loaded, loads the
// module, checks that `slot_id` still holds a token, logs in once with `pin`,
// signs with CKM_SHA256_RSA_PKCS using the first private key with CKA_SIGN
// true, and adds the first certificate visible after login. The PIN is wiped
// and freed right after C_Login returns; everything is released before return.
std::expected<SignResult, std::string> pkcs11_sign(const std::string& module_path, std::uint64_t slot_id,
                                                   shell::SecretString pin, const std::string& data_b64);

}  // namespace nerio
