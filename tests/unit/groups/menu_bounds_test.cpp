// The bounds of a menu tree, as a hostile page would test them: submenus reused by
// reference, items repeated in one menu, nesting built from the top or from the bottom.
// Each case counts the entries a snapshot would hand the toolkit, never the time taken.

#include <gtest/gtest.h>

#include <functional>

#include "shell/groups/menu_node.h"

namespace shell::groups {
namespace {

using Kind = MenuNode::Kind;
using Entry = platform::PageMenuEntry;

std::shared_ptr<MenuNode> node(Kind kind) {
  auto n = std::make_shared<MenuNode>();
  n->kind = kind;
  return n;
}

// The entries of a snapshot at every depth, and its deepest nesting of menus.
std::size_t count_entries(const std::vector<Entry>& entries) {
  std::size_t n = entries.size();
  for (const Entry& e : entries) n += count_entries(e.children);
  return n;
}
std::size_t count_levels(const std::vector<Entry>& entries) {
  std::size_t deepest = 0;
  for (const Entry& e : entries)
    if (e.kind == Entry::Kind::submenu) deepest = std::max(deepest, count_levels(e.children));
  return 1 + deepest;
}

// What a snapshot of the menu would hand the toolkit agrees with the menu's own counts,
// and both are within the limits.
void expect_within_limits(const MenuNode& menu) {
  const auto entries = menu.entries();
  EXPECT_EQ(count_entries(entries) + 1, menu.entries_shown());
  EXPECT_EQ(count_levels(entries), menu.levels());
  EXPECT_LE(menu.entries_shown(), kMaxMenuEntries);
  EXPECT_LE(menu.levels(), kMaxMenuLevels);
  EXPECT_TRUE(menu.within_limits());
}

const std::string kTooMany =
    "the menu would show more than " + std::to_string(kMaxMenuEntries) + " entries (each appearance of an item counts)";
const std::string kTooDeep = "the menu would nest more than " + std::to_string(kMaxMenuLevels) + " levels of menus";

TEST(MenuBounds, SubmenusReusedByReferenceStopAtTheEntryLimit) {
  // Level k holds level k-1 twice: 2^(k+1) - 1 entries from k + 1 nodes. The doubling is
  // refused at the first level past the limit, whose snapshot is never made.
  std::vector<std::shared_ptr<MenuNode>> levels = {node(Kind::submenu)};
  std::string refused;
  for (int k = 1; k <= 24 && refused.empty(); ++k) {
    auto next = node(Kind::submenu);
    auto put = next->insert(0, {levels.back(), levels.back()});
    if (!put) refused = put.error();
    else levels.push_back(next);
  }
  EXPECT_EQ(refused, kTooMany);
  ASSERT_GE(levels.size(), 2u);
  EXPECT_EQ(levels.back()->entries_shown(), (std::size_t{2} << (levels.size() - 1)) - 1);
  EXPECT_LE(levels.back()->entries_shown(), kMaxMenuEntries);
  EXPECT_GT(2 * levels.back()->entries_shown() + 1, kMaxMenuEntries);
  for (const auto& level : levels) expect_within_limits(*level);
}

TEST(MenuBounds, AnItemPutIntoAReusedSubmenuCountsOnceForEachAppearance) {
  // The reuse is built small first, then grown from below: each item put into the
  // bottom appears 2^k times at the top, and the top is what is checked.
  auto bottom = node(Kind::submenu);
  auto top = bottom;
  constexpr int k = 8;
  constexpr std::size_t appearances = std::size_t{1} << k;  // of the bottom in the top
  static_assert(2 * appearances < kMaxMenuEntries && 4 * appearances > kMaxMenuEntries);
  for (int i = 0; i < k; ++i) {
    auto next = node(Kind::submenu);
    ASSERT_TRUE(next->insert(0, {top, top}));
    top = next;
  }
  auto bar = node(Kind::menu);
  ASSERT_TRUE(bar->insert(0, {top}));
  const std::size_t before = bar->entries_shown();
  auto item = node(Kind::item);
  const std::size_t fits = (kMaxMenuEntries - before) / appearances;
  ASSERT_GE(fits, 1u);
  for (std::size_t i = 0; i < fits; ++i) ASSERT_TRUE(bottom->insert(bottom->items().size(), {item}));
  EXPECT_EQ(bar->entries_shown(), before + fits * appearances);
  EXPECT_EQ(bottom->insert(0, {item}).error(), kTooMany);
  EXPECT_EQ(bottom->items().size(), fits) << "a refused insert changes nothing";
  EXPECT_EQ(bar->entries_shown(), before + fits * appearances);
  expect_within_limits(*bar);
  // Taking the reuse apart makes room again.
  bar->erase_at(0);
  EXPECT_EQ(bar->entries_shown(), 1u);
  EXPECT_EQ(top->entries_shown(), before + fits * appearances - 1);
}

TEST(MenuBounds, OneItemRepeatedInOneMenuCountsEachTime) {
  auto item = node(Kind::item);
  auto sub = node(Kind::submenu);
  ASSERT_TRUE(sub->insert(0, MenuNode::Items(900, item)));
  EXPECT_EQ(sub->entries_shown(), 901u);
  EXPECT_EQ(count_entries(sub->entries()), 900u);
  auto other = node(Kind::item);
  auto wide = node(Kind::submenu);
  EXPECT_EQ(wide->insert(0, MenuNode::Items(kMaxMenuEntries, other)).error(), kTooMany);
  EXPECT_TRUE(wide->items().empty());
  ASSERT_TRUE(wide->insert(0, MenuNode::Items(kMaxMenuEntries - 1, other)));
  expect_within_limits(*wide);
  auto bar = node(Kind::menu);
  EXPECT_EQ(bar->insert(0, {wide}).error(), kTooMany) << "the menu around it counts the submenu's entry too";
  // The first item is in the first submenu 900 times: it has room for as many more
  // places as the limit leaves, in any menus.
  const std::string too_many_places =
      "an item may be in at most " + std::to_string(kMaxMenuPlaces) + " places in menus (each repeat counted)";
  std::vector<std::shared_ptr<MenuNode>> more;
  for (std::size_t placed = 900; placed < kMaxMenuPlaces; placed += 100) {
    more.push_back(node(Kind::submenu));
    ASSERT_TRUE(more.back()->insert(0, MenuNode::Items(100, item))) << placed;
  }
  EXPECT_EQ(node(Kind::menu)->insert(0, {item}).error(), too_many_places);
  more.pop_back();
  EXPECT_TRUE(node(Kind::menu)->insert(0, {item})) << "a menu that went gave its places back";
}

TEST(MenuBounds, AChangeWalksABoundedNumberOfMenusAbove) {
  // One submenu in as many menus as it may be, each of those in four menus more: the
  // links above it reach the bound, and one menu more around them passes it. Each change
  // of the submenu's items walks every link above it, so past the bound it is refused
  // (and a removal leaves the counts above as they were, too high at worst).
  auto shared = node(Kind::submenu);
  std::vector<std::shared_ptr<MenuNode>> menus;
  for (std::size_t i = 0; i < kMaxMenuPlaces; ++i) {
    auto middle = node(Kind::submenu);
    ASSERT_TRUE(middle->insert(0, {shared}));
    menus.push_back(middle);
    for (int j = 0; j < 4; ++j) {
      auto top = node(Kind::menu);
      ASSERT_TRUE(top->insert(0, {middle}));
      menus.push_back(top);
    }
  }
  static_assert(5 * kMaxMenuPlaces == kMaxMenuLinksAbove);
  auto item = node(Kind::item);
  ASSERT_TRUE(shared->insert(0, {item}));
  EXPECT_EQ(menus.back()->entries_shown(), 4u);
  auto one_more = node(Kind::menu);
  ASSERT_TRUE(one_more->insert(0, {menus.front()}));
  EXPECT_EQ(shared->insert(0, {item}).error(), "the menu is inside too many menus (more than " +
                                                  std::to_string(kMaxMenuLinksAbove) + " links above it) to take more items");
  EXPECT_EQ(shared->erase_at(0), item);
  EXPECT_TRUE(shared->items().empty());
  EXPECT_EQ(menus.back()->entries_shown(), 4u) << "kept as it was";
  one_more.reset();
  ASSERT_TRUE(shared->insert(0, {item})) << "with the extra menu gone, the links are within the bound again";
}

TEST(MenuBounds, NestingStopsAtTheLevelLimitFromBelowAndFromAbove) {
  // From below: each new submenu holds the one before; 10,000 levels are asked for.
  auto deepest = node(Kind::submenu);
  std::string refused;
  std::size_t made = 1;
  for (auto inner = deepest; made < 10'000 && refused.empty(); ++made) {
    auto outer = node(Kind::submenu);
    auto put = outer->insert(0, {inner});
    if (!put) refused = put.error();
    else inner = outer;
  }
  EXPECT_EQ(refused, kTooDeep);
  EXPECT_EQ(made, kMaxMenuLevels + 1);
  // From above: each new submenu goes into the one made before it, under a menu bar.
  auto bar = node(Kind::menu);
  refused.clear();
  made = 0;
  for (auto outer = bar; made < 10'000 && refused.empty(); ++made) {
    auto inner = node(Kind::submenu);
    auto put = outer->insert(0, {inner});
    if (!put) refused = put.error();
    else outer = inner;
  }
  EXPECT_EQ(refused, kTooDeep);
  EXPECT_EQ(bar->levels(), kMaxMenuLevels);
  expect_within_limits(*bar);
  // Two chains each within the limit are refused once joined past it.
  auto upper = node(Kind::submenu), lower = node(Kind::submenu);
  auto upper_bottom = upper;
  for (std::size_t i = 1; i < kMaxMenuLevels / 2 + 1; ++i) {
    auto next = node(Kind::submenu);
    ASSERT_TRUE(upper_bottom->insert(0, {next}));
    upper_bottom = next;
    auto around = node(Kind::submenu);
    ASSERT_TRUE(around->insert(0, {lower}));
    lower = around;
  }
  EXPECT_EQ(upper_bottom->insert(0, {lower}).error(), kTooDeep);
  EXPECT_TRUE(upper_bottom->items().empty());
}

TEST(MenuBounds, AMenuThatGoesLetsGoOfItsItems) {
  // A submenu shared by two menus counts in both while both hold it; once one has gone,
  // only the other counts it.
  auto shared = node(Kind::submenu);
  auto keeps = node(Kind::menu);
  ASSERT_TRUE(keeps->insert(0, {shared}));
  {
    auto goes = node(Kind::menu);
    ASSERT_TRUE(goes->insert(0, MenuNode::Items(3, shared)));
    ASSERT_TRUE(shared->insert(0, MenuNode::Items(kMaxMenuEntries / 4, node(Kind::item))));
    EXPECT_EQ(goes->entries_shown(), 1 + 3 * (1 + kMaxMenuEntries / 4));
    EXPECT_FALSE(shared->insert(0, MenuNode::Items(kMaxMenuEntries / 4, node(Kind::item)))) << "too many in `goes`";
  }
  EXPECT_TRUE(shared->insert(0, MenuNode::Items(kMaxMenuEntries / 4, node(Kind::item)))) << "`goes` has gone";
  EXPECT_EQ(keeps->entries_shown(), 2 + 2 * (kMaxMenuEntries / 4));
  expect_within_limits(*keeps);
}

TEST(MenuBounds, AReusedItemCannotCloseALoopThroughAnotherPath) {
  // a holds b twice and c; c holds d; putting a into d would make a hold itself.
  auto a = node(Kind::submenu), b = node(Kind::submenu), c = node(Kind::submenu), d = node(Kind::submenu);
  ASSERT_TRUE(c->insert(0, {d}));
  ASSERT_TRUE(a->insert(0, {b, c, b}));
  EXPECT_EQ(d->insert(0, {a}).error(), "a submenu cannot be an item of itself");
  EXPECT_EQ(b->insert(0, {c, a}).error(), "a submenu cannot be an item of itself");
  EXPECT_TRUE(b->items().empty());
  EXPECT_TRUE(b->insert(0, {c})) << "sharing without a loop is fine";
  EXPECT_TRUE(d->is_in(*a));
  EXPECT_FALSE(a->is_in(*d));
}

}  // namespace
}  // namespace shell::groups
