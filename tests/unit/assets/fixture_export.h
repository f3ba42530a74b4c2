#pragma once
// The fixture export (tests/fixtures/export-mapping plus its generated binary
// files) as it lies on disk, and the asset table that the build made from it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "assets_fixture_table.h"

namespace assets_test {

inline const std::filesystem::path fixture_dir{ASSETS_FIXTURE_EXPORT};

// The file under a key ("/" + relative path), as bytes.
inline std::string fixture_file(std::string_view key) {
  std::ifstream in(fixture_dir / std::filesystem::path(key.substr(1)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file of the fixture export, as keys.
inline std::vector<std::string> fixture_keys() {
  std::vector<std::string> keys;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fixture_dir)) {
    if (!e.is_regular_file()) continue;
    std::string key = "/";
    key.append(e.path().lexically_relative(fixture_dir).generic_string());
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace assets_test
