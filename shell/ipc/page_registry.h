#pragma once
// Which page load is current in each web view, and which page token belongs to it.
//
// The bridge relay gives every document a random page token and adds it to each message
// it posts; deliveries to the page carry the token back and the relay drops any that is
// not its own. A web view's page load ends when another document commits in it (a
// navigation, a reload, an error page), when its web process ends, or when it closes.
// The first token that has never been seen, arriving after a commit from a document of
// the committed address's origin, is the new page's: a document posts only after it has
// committed, and its own messages reach us after its commit. Every earlier token is
// retired, so a message of a page that has gone can never pass for the current page's;
// and a page of another origin that posts for the first time just as it goes (from the
// web process it leaves) cannot take the new page's place either.
//
// Load tracking and token binding happen on the main thread; liveness may be asked from
// any thread (a command on a worker that wants to know whether its page still listens).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shell/app/page_ref.h"

namespace shell::ipc {

class PageRegistry {
 public:
  // A new document committed in the web view at `url`; `error_page` when it shows a failed
  // load. Returns the page load that ended, if there was one.
  std::optional<PageRef> committed(const std::string& webview_label, bool error_page, std::string_view url);
  // The web view's document is gone with no new one (web process ended, web view closed).
  std::optional<PageRef> ended(std::string_view webview_label);
  // The current document's load failed after it committed.
  void failed(std::string_view webview_label);

  // The page load that posted a message with this token from a document at `page_url`:
  // the current one, binding the token to it when it has none yet; nothing for a token of
  // a page that has gone.
  std::optional<PageRef> page_of(std::string_view webview_label, std::string_view token, std::string_view page_url);

  bool live(const PageRef& page) const;
  // The token of a live page that has posted at least once.
  std::optional<std::string> token_of(const PageRef& page) const;
  // A live page whose load failed, or that shows an error page.
  bool failed(const PageRef& page) const;

 private:
  struct View {
    std::uint64_t load = 0;
    bool live = false;
    bool failed = false;
    std::string origin;              // of the committed address
    std::string token;               // empty until the page's first message
    std::set<std::string, std::less<>> retired;  // tokens of the view's earlier pages
  };
  mutable std::mutex mutex_;
  std::map<std::string, View, std::less<>> views_;
};

}  // namespace shell::ipc
