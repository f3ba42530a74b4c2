// Page loads and page tokens: a message or a delivery belongs to one page load, and a
// page that has gone never passes for the one that follows.

#include "shell/ipc/page_registry.h"

#include <gtest/gtest.h>

namespace shell::ipc {
namespace {

const std::string first_token = "0123456789abcdef0123456789abcdef";
const std::string second_token = "fedcba9876543210fedcba9876543210";
constexpr std::string_view url = "http://localhost:1430/start";

TEST(PageRegistry, TheFirstFreshTokenAfterACommitIsThePages) {
  PageRegistry pages;
  EXPECT_FALSE(pages.page_of("main", first_token, url)) << "no document has committed yet";
  EXPECT_FALSE(pages.committed("main", false, url)) << "nothing ended";
  auto page = pages.page_of("main", first_token, url);
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, (PageRef{"main", 1}));
  EXPECT_EQ(pages.page_of("main", first_token, url), page);
  EXPECT_FALSE(pages.page_of("main", second_token, url)) << "a page has one token";
  EXPECT_EQ(pages.token_of(*page), first_token);
  EXPECT_TRUE(pages.live(*page));
}

TEST(PageRegistry, ACommitEndsThePageAndRetiresItsToken) {
  PageRegistry pages;
  pages.committed("main", false, url);
  const PageRef old = *pages.page_of("main", first_token, url);
  EXPECT_EQ(pages.committed("main", false, url), old);
  EXPECT_FALSE(pages.live(old));
  EXPECT_FALSE(pages.token_of(old)) << "deliveries to the old page are dropped";
  EXPECT_FALSE(pages.page_of("main", first_token, url)) << "the old page's late messages are stale";
  auto next = pages.page_of("main", second_token, url);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->load, old.load + 1);
  EXPECT_FALSE(pages.token_of(PageRef{"main", next->load + 1}));
}

TEST(PageRegistry, AnEndedPageHasNoSuccessorUntilTheNextCommit) {
  PageRegistry pages;
  pages.committed("main", false, url);
  const PageRef page = *pages.page_of("main", first_token, url);
  EXPECT_EQ(pages.ended("main"), page);
  EXPECT_FALSE(pages.ended("main")) << "ended once";
  EXPECT_FALSE(pages.page_of("main", first_token, url));
  EXPECT_FALSE(pages.page_of("main", second_token, url));
  pages.committed("main", false, url);
  EXPECT_TRUE(pages.page_of("main", second_token, url));
}

// A document of another origin than the committed address cannot be the new page, even
// with a token never seen: it is the page that left, posting for the first time on its
// way out. The new page may have moved within its origin (pushState).
TEST(PageRegistry, OnlyADocumentOfTheCommittedOriginBindsTheToken) {
  PageRegistry pages;
  pages.committed("main", false, "http://localhost:1430/start");
  EXPECT_FALSE(pages.page_of("main", first_token, "http://127.0.0.1:3001/catch/"));
  EXPECT_FALSE(pages.page_of("main", first_token, "http://localhost:1431/start"));
  EXPECT_FALSE(pages.page_of("main", first_token, "https://localhost:1430/start"));
  EXPECT_TRUE(pages.page_of("main", second_token, "http://localhost:1430/other?x#y"));
  EXPECT_TRUE(pages.page_of("main", second_token, "http://127.0.0.1:3001/")) << "bound: the token decides from now on";
  pages.committed("main", true, "weft://localhost/x");
  EXPECT_TRUE(pages.page_of("main", first_token, "weft://localhost/x")) << "an error page shows the failed address";
}

TEST(PageRegistry, FailedPagesAndErrorPages) {
  PageRegistry pages;
  pages.committed("main", true, url);
  const PageRef error_page = *pages.page_of("main", first_token, url);
  EXPECT_TRUE(pages.failed(error_page));
  pages.committed("main", false, url);
  const PageRef page = *pages.page_of("main", second_token, url);
  EXPECT_FALSE(pages.failed(page));
  pages.failed("main");
  EXPECT_TRUE(pages.failed(page));
}

TEST(PageRegistry, WebViewsAndMalformedTokensStayApart) {
  PageRegistry pages;
  pages.committed("main", false, url);
  pages.committed("other", false, url);
  EXPECT_EQ(pages.page_of("main", first_token, url)->webview_label, "main");
  for (std::string bad : {"", "0123", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(pages.page_of("other", bad, url)) << bad;
  EXPECT_TRUE(pages.page_of("other", second_token, url));
}

}  // namespace
}  // namespace shell::ipc
