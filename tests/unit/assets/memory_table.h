#pragma once
// Asset tables built in memory for tests, with the same builder as the generator.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets/table_builder.h"

namespace assets_test {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

inline shell::BuiltAssetTable build_table(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<shell::SourceFile> sources;
  for (const auto& [key, content] : files) sources.push_back({key, bytes_of(content)});
  auto built = shell::build_asset_table(sources, {.jobs = 2});
  EXPECT_TRUE(built.has_value()) << built.error();
  return built ? std::move(*built) : shell::BuiltAssetTable{};
}

// Flips bytes in the middle of the value stored under `key`, so that it no longer decodes.
inline void corrupt_value(shell::BuiltAssetTable& built, std::string_view key) {
  const auto stored = built.table().stored_value(key);
  ASSERT_TRUE(stored.has_value());
  const auto offset = static_cast<std::size_t>(stored->data() - built.blob.data());
  for (std::size_t i = 1; i < stored->size(); ++i) built.blob[offset + i] ^= 0xA5;
}

}  // namespace assets_test
