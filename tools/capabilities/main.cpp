// The capability compiler: capability file in, C++ constant data out.
//   capabilities_compiler <file.json> <out-dir> <name> <namespace> <function>
// writes <out-dir>/<name>.h and <out-dir>/<name>.cpp; fails on any error.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "shell/acl/manifest.h"
#include "tools/capabilities/capability_file.h"
#include "tools/capabilities/emit_cpp.h"

namespace {

bool write_if_changed(const std::string& path, const std::string& content) {
  std::ifstream existing(path, std::ios::binary);
  std::stringstream old;
  old << existing.rdbuf();
  if (existing && old.str() == content) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: capabilities_compiler <file.json> <out-dir> <name> <namespace> <function>\n";
    return 2;
  }
  const std::string input = argv[1];
  const std::string dir = argv[2];
  const capabilities::EmitNames names{std::string(argv[3]) + ".h", argv[4], argv[5],
                                          std::filesystem::path(input).filename().string()};

  std::ifstream file(input, std::ios::binary);
  if (!file) {
    std::cerr << input << ": cannot read\n";
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();

  auto tables = capabilities::resolve_capability_file(text.str(), shell::acl::build_manifest_table());
  if (!tables) {
    std::cerr << input << ": " << tables.error() << "\n";
    return 1;
  }
  if (!write_if_changed(dir + "/" + names.header, capabilities::emit_header(names)) ||
      !write_if_changed(dir + "/" + std::string(argv[3]) + ".cpp", capabilities::emit_source(*tables, names))) {
    std::cerr << dir << ": cannot write\n";
    return 1;
  }
  return 0;
}
