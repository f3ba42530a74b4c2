#pragma once
// Test helpers: a temporary folder, files in it, and minisign run as a command, so that
// every key the tests use is made at test time.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace updater_test {

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/updater-test.XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Runs a shell command line quietly; true when it succeeded.
inline bool run(const std::string& command) { return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0; }

// A minisign key pair without a password: NAME.pub and NAME.key in the folder.
struct KeyPair {
  std::string public_file, secret_file;
};

inline KeyPair make_key_pair(const Scratch& scratch, const std::string& name) {
  KeyPair k{scratch.path(name + ".pub"), scratch.path(name + ".key")};
  if (!run("minisign -G -W -f -p '" + k.public_file + "' -s '" + k.secret_file + "'")) std::abort();
  return k;
}

// Signs `file` into `file`.minisig; `legacy` signs the file itself instead of its hash.
inline std::string sign(const KeyPair& key, const std::string& file, bool legacy = false,
                        const std::string& trusted_comment = "") {
  std::string command = "minisign -S -s '" + key.secret_file + "' -m '" + file + "'";
  if (legacy) command += " -l";
  if (!trusted_comment.empty()) command += " -t '" + trusted_comment + "'";
  if (!run(command)) std::abort();
  return read_file(file + ".minisig");
}

}  // namespace updater_test
