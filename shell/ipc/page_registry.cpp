/*
 * Tracks, for each web view label, a load counter, liveness, failure, the committed origin, the
 * bound token and the retired tokens. committed and ended close the current load and retire its
 * token. page_of binds the first acceptable token and afterwards accepts only that one. Each
 * PageRegistry method holds the one mutex.
 */
#include "shell/ipc/page_registry.h"

#include "shell/acl/url.h"

namespace shell::ipc {
namespace {

// Tokens are 32 hexadecimal digits; anything else cannot be one of the relay's.
bool well_formed_token(std::string_view token) {
  // Only lowercase hex passes; uppercase 'A' is refused.
  if (token.size() != 32) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Scheme, host and port; a document's origin cannot change while it lives.
std::string origin_of(std::string_view url) {
  auto parsed = acl::parse_url(url);
  // An unparsable address stands as its own origin, so it matches only the same text.
  if (!parsed) return std::string(url);
  if (!parsed->has_authority) return parsed->scheme + ":" + parsed->path;
  return parsed->scheme + "://" + parsed->host + ":" + parsed->port;
}

}  // namespace

std::optional<PageRef> PageRegistry::committed(const std::string& webview_label, bool error_page,
                                               std::string_view url) {
  std::lock_guard lock(mutex_);
  // operator[] creates the view on its first commit; its load goes from 0 to 1 below.
  View& view = views_[webview_label];
  std::optional<PageRef> gone;
  if (view.live) gone = PageRef{webview_label, view.load};
  // Retiring before clearing keeps the old page's token from binding to the new load.
  if (!view.token.empty()) view.retired.insert(std::move(view.token));
  view.token.clear();
  // Bumping the load makes PageRefs of the old load fail live, token_of and failed.
  view.load += 1;
  view.live = true;
  view.failed = error_page;
  view.origin = origin_of(url);
  return gone;
}

std::optional<PageRef> PageRegistry::ended(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_label);
  // The load number is kept, so the next commit still moves past the ended one.
  if (it == views_.end() || !it->second.live) return std::nullopt;
  View& view = it->second;
  PageRef gone{it->first, view.load};
  if (!view.token.empty()) view.retired.insert(std::move(view.token));
  view.token.clear();
  view.live = false;
  return gone;
}

void PageRegistry::failed(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_label);
  if (it != views_.end() && it->second.live) it->second.failed = true;
}

std::optional<PageRef> PageRegistry::page_of(std::string_view webview_label, std::string_view token,
                                             std::string_view page_url) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(webview_label);
  if (it == views_.end() || !it->second.live || !well_formed_token(token)) return std::nullopt;
  View& view = it->second;
  if (view.token.empty()) {
    // A retired token, or a document whose origin differs from the commit's, cannot bind.
    if (view.retired.contains(token) || origin_of(page_url) != view.origin) return std::nullopt;
    view.token = std::string(token);
  } else if (view.token != token) {
    return std::nullopt;
  }
  return PageRef{it->first, view.load};
}

bool PageRegistry::live(const PageRef& page) const {
  std::lock_guard lock(mutex_);
  auto it = views_.find(page.webview_label);
  return it != views_.end() && it->second.live && it->second.load == page.load;
}

std::optional<std::string> PageRegistry::token_of(const PageRef& page) const {
  std::lock_guard lock(mutex_);
  auto it = views_.find(page.webview_label);
  if (it == views_.end() || !it->second.live || it->second.load != page.load || it->second.token.empty())
    return std::nullopt;
  return it->second.token;
}

bool PageRegistry::failed(const PageRef& page) const {
  std::lock_guard lock(mutex_);
  auto it = views_.find(page.webview_label);
  return it != views_.end() && it->second.live && it->second.load == page.load && it->second.failed;
}

}  // namespace shell::ipc
