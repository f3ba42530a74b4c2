// The capability compiler: capability file in, C++ constant data out.
//   capabilities_compiler <file.json> <out-dir> <name> <namespace> <function> [development]
// writes <out-dir>/<name>.h and <out-dir>/<name>.cpp; fails on any error. With
// "development" the file's development pages are granted; without, they are left out.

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
  const bool development = argc == 7 && std::string_view(argv[6]) == "development";
  if (argc != 6 && !development) {
    std::cerr << "usage: capabilities_compiler <file.json> <out-dir> <name> <namespace> <function> [development]\n";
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

  auto tables = capabilities::resolve_capability_file(text.str(), shell::acl::build_manifest_table(), development);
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
