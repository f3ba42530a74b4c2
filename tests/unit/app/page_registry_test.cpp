// Page loads and page tokens: a message or a delivery belongs to one page load, and a
// page that has gone never passes for the one that follows.

#include "shell/ipc/page_registry.h"

#include <gtest/gtest.h>

namespace shell::ipc {
namespace {

const std::string first_token = "0123456789abcdef0123456789abcdef";
const std::string second_token = "fedcba9876543210fedcba9876543210";

TEST(PageRegistry, TheFirstFreshTokenAfterACommitIsThePages) {
  PageRegistry pages;
  EXPECT_FALSE(pages.page_of("main", first_token)) << "no document has committed yet";
  EXPECT_FALSE(pages.committed("main", false)) << "nothing ended";
  auto page = pages.page_of("main", first_token);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, (PageRef{"main", 1}));
  EXPECT_EQ(pages.page_of("main", first_token), page);
  EXPECT_FALSE(pages.page_of("main", second_token)) << "a page has one token";
  EXPECT_EQ(pages.token_of(*page), first_token);
  EXPECT_TRUE(pages.live(*page));
}

TEST(PageRegistry, ACommitEndsThePageAndRetiresItsToken) {
  PageRegistry pages;
  pages.committed("main", false);
  const PageRef old = *pages.page_of("main", first_token);
  EXPECT_EQ(pages.committed("main", false), old);
  EXPECT_FALSE(pages.live(old));
  EXPECT_FALSE(pages.token_of(old)) << "deliveries to the old page are dropped";
  EXPECT_FALSE(pages.page_of("main", first_token)) << "the old page's late messages are stale";
  auto next = pages.page_of("main", second_token);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->load, old.load + 1);
  EXPECT_FALSE(pages.token_of(PageRef{"main", next->load + 1}));
}

TEST(PageRegistry, AnEndedPageHasNoSuccessorUntilTheNextCommit) {
  PageRegistry pages;
  pages.committed("main", false);
  const PageRef page = *pages.page_of("main", first_token);
  EXPECT_EQ(pages.ended("main"), page);
  EXPECT_FALSE(pages.ended("main")) << "ended once";
  EXPECT_FALSE(pages.page_of("main", first_token));
  EXPECT_FALSE(pages.page_of("main", second_token));
  pages.committed("main", false);
  EXPECT_TRUE(pages.page_of("main", second_token));
}

TEST(PageRegistry, FailedPagesAndErrorPages) {
  PageRegistry pages;
  pages.committed("main", true);
  const PageRef error_page = *pages.page_of("main", first_token);
  EXPECT_TRUE(pages.failed(error_page));
  pages.committed("main", false);
  const PageRef page = *pages.page_of("main", second_token);
  EXPECT_FALSE(pages.failed(page));
  pages.failed("main");
  EXPECT_TRUE(pages.failed(page));
}

TEST(PageRegistry, WebViewsAndMalformedTokensStayApart) {
  PageRegistry pages;
  pages.committed("main", false);
  pages.committed("other", false);
  EXPECT_EQ(pages.page_of("main", first_token)->webview_label, "main");
  for (std::string bad : {"", "0123", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(pages.page_of("other", bad)) << bad;
  EXPECT_TRUE(pages.page_of("other", second_token));
}

}  // namespace
}  // namespace shell::ipc
