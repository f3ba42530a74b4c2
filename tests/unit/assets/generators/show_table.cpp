// Prints every key of the table built in, with its decompressed content.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "table.h"

int main() {
  const shell::AssetTable table = generators::table();
  std::vector<std::string> keys;
  for (const auto& [key, stored] : table.list_entries()) keys.emplace_back(key);
  std::ranges::sort(keys);
  for (const std::string& key : keys) {
    const auto bytes = table.lookup(key);
    if (!bytes) return 1;
    std::printf("%s=%.*s\n", key.c_str(), static_cast<int>(bytes->size()), reinterpret_cast<const char*>(bytes->data()));
  }
  return 0;
}
