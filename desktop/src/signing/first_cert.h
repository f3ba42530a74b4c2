#pragma once
// The first certificate on a token that a session can see.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/signing/token_module.h"

namespace nerio {

struct FirstCert {
  std::vector<std::uint8_t> value;  // CKA_VALUE: the DER encoding as stored
  std::string label;                // CKA_LABEL as UTF-8 (invalid bytes replaced), or ""
};

// Searches certificate objects and takes the first whose CKA_VALUE holds at
// least one byte. Never fails: a failed search gives nothing, and so does a
// failed attribute read, at once, without trying later objects. The
// certificate is not parsed, validated or matched to a key.
std::optional<FirstCert> read_first_cert(const Session& session);

}  // namespace nerio
