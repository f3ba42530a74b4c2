// Large channel messages wait for the page load they were sent to, and are fetched once.

#include "shell/groups/channel_data.h"

#include <gtest/gtest.h>

namespace shell::groups {
namespace {

TEST(ChannelDataQueue, FetchedOnceAndOnlyByItsPageLoad) {
  ChannelDataQueue queue;
  const PageRef page{"main", 3};
  auto id = queue.put(page, "{\"n\":1}");
  EXPECT_FALSE(queue.take(id, PageRef{"other", 3}));
  EXPECT_FALSE(queue.take(id, PageRef{"main", 4}));  // the next page load of the same web view
  EXPECT_EQ(queue.take(id, page), "{\"n\":1}");
  EXPECT_FALSE(queue.take(id, page));
  EXPECT_FALSE(queue.take(id + 1, page));
}

TEST(ChannelDataQueue, AGonePageLeavesNothingBehind) {
  ChannelDataQueue queue;
  const PageRef gone{"main", 1}, other{"main", 2};
  auto first = queue.put(gone, "1");
  auto kept = queue.put(other, "2");
  queue.drop_page(gone);
  EXPECT_FALSE(queue.take(first, gone));
  EXPECT_EQ(queue.take(kept, other), "2");
}

}  // namespace
}  // namespace shell::groups
