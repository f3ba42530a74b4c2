/*
 * Turns bytes into a content-security-policy hash source built from their SHA-256 digest, using
 * libsodium.
 */
#include "shell/assets/script_hash_source.h"

#include <sodium.h>

#include <array>

namespace shell {

std::string script_hash_source(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());

  // The encoded length counts a terminating NUL, which std::string(b64.data()) stops at.
  constexpr std::size_t b64_size =
      sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL);
  std::array<char, b64_size> b64{};
  sodium_bin2base64(b64.data(), b64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64.data()) + "'";
}

}  // namespace shell
