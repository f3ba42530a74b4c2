#include "shell/ipc/invoke_key.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace shell::ipc {

std::string make_invoke_key() {
  if (sodium_init() < 0) std::abort();  // no randomness source: nothing safe to run with
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  sodium_memzero(bytes.data(), bytes.size());
  return hex;
}

}  // namespace shell::ipc
