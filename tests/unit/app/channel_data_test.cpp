// Large channel messages wait for the web view they were sent to, and are fetched once.

#include "shell/groups/channel_data.h"

#include <gtest/gtest.h>

namespace shell::groups {
namespace {

TEST(ChannelDataQueue, FetchedOnceAndOnlyByItsWebView) {
  ChannelDataQueue queue;
  auto id = queue.put("main", "{\"n\":1}");
  EXPECT_FALSE(queue.take(id, "other"));
  EXPECT_EQ(queue.take(id, "main"), "{\"n\":1}");
  EXPECT_FALSE(queue.take(id, "main"));
  EXPECT_FALSE(queue.take(id + 1, "main"));
}

}  // namespace
}  // namespace shell::groups
