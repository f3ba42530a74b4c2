#pragma once
// The SoftHSM2 tokens of the signing tests (see make-softhsm-tokens). They
// are made once per build folder and reused by every test process, since each
// test case runs in a process of its own and RSA key generation is slow.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace signing_test {

inline constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kUserPin = "1234";

class SoftHsmTokens {
 public:
  // Makes the tokens if needed (under a file lock, so parallel test processes
  // wait for one another) and points SOFTHSM2_CONF at them.
  static const SoftHsmTokens& get();

  const std::string& folder() const { return folder_; }
  const std::string& conf() const { return conf_; }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }

  // Slot ids by token label, and all slots in the module's order, as
  // pkcs11-tool reports them (the uninitialised spare slot has label "").
  std::uint64_t slot_of(const std::string& label) const { return slots_.at(label); }
  const std::vector<std::uint64_t>& slot_order() const { return slot_order_; }

 private:
  SoftHsmTokens();

  std::string folder_;
  std::string conf_;
  std::map<std::string, std::uint64_t> slots_;
  std::vector<std::uint64_t> slot_order_;
};

// Runs a shell command; its exit status and standard output (and error).
struct CommandResult {
  int status;
  std::string output;
};
CommandResult run_command(const std::string& command);
std::string shell_quote(const std::string& text);

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// RSA PKCS #1 v1.5 over SHA-256, checked by openssl against a DER certificate
// or a PEM public key. `scratch` is a folder for the files openssl reads.
bool verifies_with_certificate(const std::vector<std::uint8_t>& cert_der, const std::vector<std::uint8_t>& data,
                               const std::vector<std::uint8_t>& signature, const std::string& scratch);
bool verifies_with_public_key(const std::string& public_key_pem_path, const std::vector<std::uint8_t>& data,
                              const std::vector<std::uint8_t>& signature, const std::string& scratch);

}  // namespace signing_test
