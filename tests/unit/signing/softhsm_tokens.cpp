/*
 * Builds the SoftHSM2 token folder at most once across test processes, then reads back which slot
 * holds which token. make_tokens_if_needed takes an exclusive lock and reruns the token script
 * only when the folder's stamp differs from the script. The SoftHsmTokens constructor then points
 * SOFTHSM2_CONF at the folder and parses `pkcs11-tool -L` into slot ids and labels. The free
 * functions run shell commands, quote their arguments, read and write files, and have openssl
 * verify signatures through files in a scratch folder.
 */
#include "tests/unit/signing/softhsm_tokens.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace signing_test {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string, so a
// missing stamp or script compares as empty text.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds an exclusive lock on a file for its lifetime.
class FileLock {
 public:
  // flock blocks until every other holder has let go, so parallel test processes queue here.
  // O_CLOEXEC keeps the descriptor out of the commands started through popen.
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
  }
  ~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// The tokens are up to date when the folder holds a copy of the very script
// that made them.
void make_tokens_if_needed(const std::string& folder) {
  const std::string script = NERIO_MAKE_SOFTHSM_TOKENS;
  const std::string stamp = folder + "/made-by";
  // The lock file sits beside the folder, not inside it, so remove_all(folder) below cannot delete
  // it while it is held.
  FileLock lock(folder + ".lock");
  if (std::filesystem::exists(stamp) && read_text(stamp) == read_text(script)) return;

  // The stamp is copied only after the script succeeds. A failed or interrupted build leaves no
  // stamp, so the next process starts over from an empty folder.
  std::filesystem::remove_all(folder);
  const auto made = run_command(shell_quote(script) + " " + shell_quote(folder));
  if (made.status != 0) throw std::runtime_error("make-softhsm-tokens failed:\n" + made.output);
  std::filesystem::copy_file(script, stamp);
}

}  // namespace

SoftHsmTokens::SoftHsmTokens() : folder_(NERIO_SOFTHSM_TOKENS_DIR), conf_(folder_ + "/softhsm2.conf") {
  make_tokens_if_needed(folder_);
  // Set before pkcs11-tool runs, so the listing below shows this folder's tokens.
  setenv("SOFTHSM2_CONF", conf_.c_str(), 1);

  // "Slot 0 (0x4f4c8bde): SoftHSM slot ID 0x4f4c8bde", later "  token label        : public".
  const auto listed = run_command("pkcs11-tool --module " + shell_quote(kSoftHsmModule) + " -L");
  if (listed.status != 0) throw std::runtime_error("pkcs11-tool -L failed:\n" + listed.output);
  // An uninitialised token has no label line: it is filed under "".
  std::istringstream lines(listed.output);
  // True means the last slot seen has its label line; it starts true so the first "Slot" line
  // files nothing. A slot followed by another slot, or by the end of the output, without a "token
  // label" line is filed under "". When several slots are unlabelled, the last one wins.
  bool labelled = true;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Slot ") && line.find("(0x") != std::string::npos) {
      if (!labelled) slots_[""] = slot_order_.back();
      // Parses the hex digits after "(0x" as base 16; std::stoull stops at the closing
      // parenthesis.
      slot_order_.push_back(std::stoull(line.substr(line.find("(0x") + 3), nullptr, 16));
      labelled = false;
    } else if (const auto at = line.find("token label"); at != std::string::npos && !slot_order_.empty()) {
      // Skips ": " after the colon and trims trailing spaces. A label seen twice keeps the later
      // slot.
      std::string label = line.substr(line.find(':', at) + 2);
      label.erase(label.find_last_not_of(' ') + 1);
      slots_[label] = slot_order_.back();
      labelled = true;
    }
  }
  if (!labelled) slots_[""] = slot_order_.back();
}

const SoftHsmTokens& SoftHsmTokens::get() {
  // The static is built once per process. SOFTHSM2_CONF is set again on every call, so a test that
  // pointed it at a store of its own gets the shared tokens back by calling get().
  static const SoftHsmTokens tokens;
  setenv("SOFTHSM2_CONF", tokens.conf().c_str(), 1);
  return tokens;
}

CommandResult run_command(const std::string& command) {
  CommandResult result{-1, {}};
  // " 2>&1" merges standard error into the captured output, so failure messages reach the thrown
  // errors.
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // The status is -1 when popen fails or the command did not exit normally, for example when a
  // signal ended it.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  // Each quote becomes '\'' (close the quote, add an escaped quote, reopen it), so "it's" becomes
  // 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  const std::string text = read_text(path);
  return {text.begin(), text.end()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool verifies_with_public_key(const std::string& public_key_pem_path, const std::vector<std::uint8_t>& data,
                              const std::vector<std::uint8_t>& signature, const std::string& scratch) {
  // These file names are fixed, so each verification overwrites the last one's files in the same
  // scratch folder.
  write_file(scratch + "/data.bin", data);
  write_file(scratch + "/signature.bin", signature);
  const auto verified = run_command("openssl dgst -sha256 -verify " + shell_quote(public_key_pem_path) +
                                    " -signature " + shell_quote(scratch + "/signature.bin") + " " +
                                    shell_quote(scratch + "/data.bin"));
  // Both the zero exit status and openssl's "Verified OK" text must be present.
  return verified.status == 0 && verified.output.find("Verified OK") != std::string::npos;
}

bool verifies_with_certificate(const std::vector<std::uint8_t>& cert_der, const std::vector<std::uint8_t>& data,
                               const std::vector<std::uint8_t>& signature, const std::string& scratch) {
  write_file(scratch + "/cert.der", cert_der);
  // Writes the certificate's public key as PEM. A certificate that openssl cannot parse returns
  // false without verifying anything.
  const auto extracted = run_command("openssl x509 -inform DER -in " + shell_quote(scratch + "/cert.der") +
                                     " -pubkey -noout -out " + shell_quote(scratch + "/cert-key.pem"));
  if (extracted.status != 0) return false;
  return verifies_with_public_key(scratch + "/cert-key.pem", data, signature, scratch);
}

}  // namespace signing_test
