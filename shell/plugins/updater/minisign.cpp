/*
 * Parses minisign public-key and signature files and verifies them with libsodium's Ed25519. Both
 * parsers split the text into lines and decode each Base64 line to an exact length before copying
 * fixed byte ranges into arrays. Verification first compares the key ids, then checks the
 * signature over the file or its BLAKE2b-512 hash, then checks the global signature over the
 * signature and the trusted comment. Each step stops at the first failure with its own message.
 * sodium_init runs lazily once per process before any cryptographic call, and Prehash wraps
 * libsodium's streaming generic hash.
 */
#include "shell/plugins/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "shell/util/base64.h"

namespace shell::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The file's lines without their line ends ("\n" or "\r\n"); a final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // For example, "a\r\nb\n" gives "a" and "b", "a\n\nb" keeps the empty middle line, and empty
  // text gives no lines.
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_line(std::string_view line, std::size_t size,
                                                                   std::string_view what) {
  auto bytes = base64_decode(line);
  if (!bytes) return std::unexpected(std::string(what) + " is not Base64: " + bytes.error());
  if (bytes->size() != size)
    return std::unexpected(std::string(what) + " has " + std::to_string(bytes->size()) + " bytes, not " +
                           std::to_string(size));
  return bytes;
}

bool sodium_ready() {
  // The static is initialised once even across threads, so a failed sodium_init stays failed for
  // the rest of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  // Stored little-endian; printed as the number it is, without leading zeros, as minisign does.
  unsigned long long number = 0;
  // Reads from the last byte down, so bytes 34 12 00 00 00 00 00 00 give 0x1234 and print as
  // "1234". The buffer holds 16 hex digits and the terminator.
  for (std::size_t i = id.size(); i-- > 0;) number = number << 8 | id[i];
  char text[17];
  std::snprintf(text, sizeof text, "%llX", number);
  return text;
}

std::expected<MinisignPublicKey, std::string> MinisignPublicKey::parse(std::string_view file_text) {
  auto lines = lines_of(file_text);
  // Exactly two lines are required, so a final extra blank line, as in "c\nk\n\n", gives three
  // lines and is rejected.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected("not a minisign public key: expected an untrusted comment and a key line");
  auto bytes = decode_line(lines[1], 42, "the public key line");
  if (!bytes) return std::unexpected(bytes.error());
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected("the public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  // Bytes 2–9 are the key id and bytes 10–41 the Ed25519 key.
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<MinisignPublicKey, std::string> MinisignPublicKey::from_base64_file(std::string_view base64) {
  auto file = base64_decode(base64);
  if (!file) return std::unexpected("the public key is not Base64: " + file.error());
  return parse(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

std::expected<MinisignSignature, std::string> MinisignSignature::parse(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(
        "not a minisign signature: expected an untrusted comment, a signature, a trusted comment and a global signature");
  auto sig = decode_line(lines[1], 74, "the signature line");
  if (!sig) return std::unexpected(sig.error());
  MinisignSignature s;
  // Overwrites the default `prehashed` from the algorithm bytes: "Ed" signs the file itself and
  // "ED" signs its hash.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
    s.prehashed = false;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
    s.prehashed = true;
  else
    return std::unexpected("the signature uses an unknown algorithm");
  std::copy_n(sig->begin() + 2, 8, s.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, s.signature.begin());
  // Kept byte for byte with no trimming, because the global signature covers exactly this text.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_line(lines[3], 64, "the global signature line");
  if (!global) return std::unexpected(global.error());
  std::copy(global->begin(), global->end(), s.global_signature.begin());
  return s;
}

namespace {

std::expected<void, std::string> check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (signature.key_id != key.key_id)
    return std::unexpected("it is signed with another key (key id " + key_id_text(signature.key_id) + ", expected " +
                           key_id_text(key.key_id) + ")");
  return {};
}

std::expected<void, std::string> check_global_signature(const MinisignPublicKey& key, const MinisignSignature& signature) {
  // The signed message is the 64 signature bytes followed directly by the trusted comment's bytes.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  // libsodium returns 0 only when the signature verifies.
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::unexpected("the trusted comment does not match its signature");
  return {};
}

// Key id, then the signature over `signed_bytes` (the file, or its hash), then the global
// signature over the signature and the trusted comment.
std::expected<void, std::string> verify_signed(const MinisignPublicKey& key, const MinisignSignature& signature,
                                               std::span<const std::uint8_t> signed_bytes) {
  // The library must be initialised before any verify call, and the key-id test comes first so
  // that a foreign key is reported as such and not as a bad signature.
  if (!sodium_ready()) return std::unexpected("the cryptography library failed to start");
  if (auto same_key = check_key_id(key, signature); !same_key) return same_key;
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0)
    return std::unexpected("the package does not match its signature");
  return check_global_signature(key, signature);
}

}  // namespace

Prehash::Prehash() {
  sodium_ready();
  // Unkeyed (null key, length 0) with the 64-byte output size, matching what finish() reads out.
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Prehash::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

std::array<std::uint8_t, 64> Prehash::finish() {
  std::array<std::uint8_t, 64> hash;
  crypto_generichash_final(&state_, hash.data(), hash.size());
  return hash;
}

std::expected<void, std::string> minisign_verify_trusted_comment(const MinisignPublicKey& key,
                                                                 const MinisignSignature& signature) {
  // Skips the file signature entirely, which is why it needs no file.
  if (!sodium_ready()) return std::unexpected("the cryptography library failed to start");
  if (auto same_key = check_key_id(key, signature); !same_key) return same_key;
  return check_global_signature(key, signature);
}

std::expected<void, std::string> minisign_verify_prehash(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                         const std::array<std::uint8_t, 64>& hash) {
  // A legacy signature covers the file's bytes, not their hash, so a hash cannot satisfy it.
  if (!signature.prehashed) return std::unexpected("the signature covers the whole file, not its hash");
  return verify_signed(key, signature, hash);
}

std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> message) {
  // A legacy signature is checked over the message directly, while a prehashed one is checked over
  // the message's hash taken in a single update.
  if (!signature.prehashed) return verify_signed(key, signature, message);
  Prehash prehash;
  prehash.update(message);
  return verify_signed(key, signature, prehash.finish());
}

}  // namespace shell::updater
