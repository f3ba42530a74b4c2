#pragma once
// Minisign public keys and signatures, and their verification with Ed25519.
//
// A public-key file is two lines: an untrusted comment, then the Base64 of "Ed", the
// 8-byte key id and the 32-byte Ed25519 key. A signature file is four lines: an
// untrusted comment; the Base64 of the algorithm ("Ed" signs the file itself, "ED"
// signs its BLAKE2b-512 hash), the signer's key id and the 64-byte signature; the
// trusted comment; and the Base64 of a second signature over the first signature
// followed by the trusted comment's text, which binds that comment to the file.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace shell::updater {

using KeyId = std::array<std::uint8_t, 8>;

// The key id as minisign prints it: upper-case hex digits without leading zeros.
std::string key_id_text(const KeyId& id);

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};

  // From the text of a public-key file.
  static std::expected<MinisignPublicKey, std::string> parse(std::string_view file_text);
  // From the standard Base64 of a whole public-key file (the form a build setting holds).
  static std::expected<MinisignPublicKey, std::string> from_base64_file(std::string_view base64);
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  // From the text of a signature file.
  static std::expected<MinisignSignature, std::string> parse(std::string_view file_text);
};

// Checks that `message` was signed by `key`: the key ids match, the signature verifies
// over the file (or its hash), and the global signature verifies over the signature and
// the trusted comment. The error says which of these failed.
std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> message);

// Checks only the trusted comment: the key ids match and the global signature verifies
// over the signature and the comment. Needs no file, so it can run before a download.
std::expected<void, std::string> minisign_verify_trusted_comment(const MinisignPublicKey& key,
                                                                 const MinisignSignature& signature);

// The BLAKE2b-512 hash that a prehashed ("ED") signature covers, taken piece by piece as
// a file arrives, so that it need not be read again.
class Prehash {
 public:
  Prehash();
  void update(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, 64> finish();

 private:
  crypto_generichash_state state_;
};

// The same check as minisign_verify for a prehashed signature, given the file's hash.
std::expected<void, std::string> minisign_verify_prehash(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                         const std::array<std::uint8_t, 64>& hash);

}  // namespace shell::updater
