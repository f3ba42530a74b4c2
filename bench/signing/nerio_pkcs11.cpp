// nerio-pkcs11: the token commands from the command line, replying the JSON
// that the web client would get.
//
//   nerio-pkcs11 discover MODULE...
//   nerio-pkcs11 sign MODULE SLOT_ID DATA_B64     (the PIN comes from NERIO_PIN)
//
// The PIN is read from the environment, not the command line, where other
// users could see it; its copy in the environment is wiped once taken.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/src/signing/signing.h"

namespace {

int usage() {
  std::fputs("usage: nerio-pkcs11 discover MODULE...\n"
             "       NERIO_PIN=... nerio-pkcs11 sign MODULE SLOT_ID DATA_B64\n",
             stderr);
  return 2;
}

shell::SecretString take_pin() {
  char* value = std::getenv("NERIO_PIN");
  if (value == nullptr) return shell::SecretString(std::string());
  shell::SecretString pin{std::string(value)};
  explicit_bzero(value, std::strlen(value));
  return pin;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "discover") {
    const auto tokens = nerio::pkcs11_discover(std::vector<std::string>(argv + 2, argv + argc));
    std::puts(nerio::to_json(*tokens).dump().c_str());
    return 0;
  }
  if (command == "sign" && argc == 5) {
    char* end = nullptr;
    const std::uint64_t slot = std::strtoull(argv[3], &end, 0);
    if (end == argv[3] || *end != '\0') return usage();
    const auto result = nerio::pkcs11_sign(argv[2], slot, take_pin(), argv[4]);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    std::puts(nerio::to_json(*result).dump().c_str());
    return 0;
  }
  return usage();
}
