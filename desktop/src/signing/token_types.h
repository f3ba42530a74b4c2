#pragma once
// What the token commands reply.

#include <cstdint>
#include <string>

namespace nerio {

// One discovered token. Every field is always set; a value that could not be
// read is the empty text.
struct TokenInfo {
  std::string module_path;  // exactly as the caller gave it
  std::uint64_t slot_id = 0;
  std::string token_label;
  std::string cert_b64;     // Base64 of the first public certificate, or ""
  std::string cert_label;
};

struct SignResult {
  std::string signature_b64;
  std::string cert_b64;  // Base64 of the first certificate seen after login, or ""
};

}  // namespace nerio
