// The mapping decides from recorded lengths and skips the candidates that no
// key can match; it must still give, target for target, the answers of the
// straightforward mapping that decompresses everything it looks at.

#include <gtest/gtest.h>

#include "desktop/src/lib/resolve_asset.h"
#include "tests/unit/assets/fixture_export.h"
#include "tests/unit/assets/reference_mapping.h"
#include "tests/unit/assets/replay_targets.h"

namespace {

std::string shown(std::string_view target) {
  return target.size() > 80 ? std::string(target.substr(0, 80)) + "... (" + std::to_string(target.size()) + " bytes)"
                            : std::string(target);
}

using Answers = std::vector<std::optional<assets_test::reference::Asset>>;

Answers reference_answers(const shell::AssetTable& table, const std::vector<std::string>& targets) {
  Answers out;
  for (const std::string& target : targets) out.push_back(assets_test::reference::resolve_asset(table, target));
  return out;
}

void expect_same_answers(const shell::AssetTable& table, const std::vector<std::string>& targets,
                         const Answers& answers, std::size_t cache_bytes) {
  const shell::AssetLookup lookup(table, cache_bytes);
  std::size_t found = 0;
  for (int round = 0; round < 2; ++round) {  // the second round is answered from the cache
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const std::string& target = targets[i];
      const auto& expected = answers[i];
      const auto actual = nerio::resolve_asset(lookup, target);
      ASSERT_EQ(actual.has_value(), expected.has_value()) << shown(target);
      if (!expected) continue;
      ++found;
      EXPECT_EQ(actual->bytes, expected->bytes) << shown(target);
      EXPECT_EQ(actual->mime_type, expected->mime_type) << shown(target);
      EXPECT_FALSE(actual->csp.has_value());
    }
  }
  EXPECT_GT(found, targets.size() / 2);  // the targets reach the table's keys more often than not
}

TEST(MappingEquivalence, FixtureExportGivesTheStraightforwardAnswers) {
  const shell::AssetTable table = assets_test::fixture_table();
  const auto targets = assets_test::replay_targets(assets_test::fixture_keys());
  expect_same_answers(table, targets, reference_answers(table, targets), shell::default_asset_cache_bytes);
}

TEST(MappingEquivalence, RootLengthLossyTextAndBrokenValuesGiveTheStraightforwardAnswers) {
  const auto built = assets_test::extended_fixture_table();
  const shell::AssetTable table = built.table();
  const auto targets = assets_test::replay_targets(assets_test::extended_fixture_keys());
  const Answers answers = reference_answers(table, targets);
  expect_same_answers(table, targets, answers, shell::default_asset_cache_bytes);
  expect_same_answers(table, targets, answers, 0);     // nothing kept: every reply decompresses afresh
  expect_same_answers(table, targets, answers, 2000);  // constant eviction

  // A table that records no lengths learns them by decompressing, and agrees too.
  auto unrecorded = assets_test::extended_fixture_table();
  for (auto& entry : unrecorded.entries) entry.length = shell::unrecorded_length;
  expect_same_answers(unrecorded.table(), targets, answers, 1 << 20);
}

}  // namespace
