#pragma once
// The command pkcs11_discover: the tokens behind a list of module paths.

#include <expected>
#include <string>
#include <vector>

#include "desktop/src/signing/token_types.h"

namespace nerio {

// For each path in order (a path given twice is visited twice): skipped when
// it does not exist or its module cannot be loaded or listed; otherwise one
// TokenInfo per slot with a token, with the first certificate visible without
// login. Each module is released before the next path. Never an error: the
// result type only follows the command-result convention.
std::expected<std::vector<TokenInfo>, std::string> pkcs11_discover(const std::vector<std::string>& module_paths);

}  // namespace nerio
