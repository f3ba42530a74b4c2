/*
 * Answers access questions against tables built once at start-up. The served-origins predicate is
 * asked first. Then, under the lock, the key's grants are filtered to those matching both the page
 * and a label. make_runtime_authority assembles the authority, stopping at the first compile
 * error.
 */
#include "shell/acl/runtime_authority.h"

namespace shell::acl {
namespace {

bool any_matches(std::span<const GlobPattern> patterns, std::string_view label) {
  for (const GlobPattern& pattern : patterns)
    if (pattern.matches(label)) return true;
  return false;
}

// Remote grants always hold a compiled pattern, since compile sets one for each; a remote page
// whose URL did not parse matches none.
bool page_matches(const CommandGrant& grant, const PageOrigin& page) {
  if (grant.page == CommandGrant::Page::internal) return page.is_internal();
  return !page.is_internal() && page.url && grant.remote->matches(*page.url);
}

}  // namespace

RuntimeAuthority::RuntimeAuthority(ManifestTable manifests, CapabilitySet capabilities, ServedOrigins served)
    : manifests_(std::move(manifests)), capabilities_(std::move(capabilities)), served_(std::move(served)) {}

std::optional<std::vector<CommandGrant>> RuntimeAuthority::check_access(std::string_view key, std::string_view window,
                                                                        std::string_view webview,
                                                                        const PageOrigin& page) const {
  // Asked before the lock: the predicate is the server's, not ours to call
  // while holding it.
  if (!served_.trusted(page)) return std::nullopt;

  std::lock_guard lock(mutex_);
  const std::vector<CommandGrant>* grants = capabilities_.grants_for(key);
  if (grants == nullptr) return std::nullopt;
  std::optional<std::vector<CommandGrant>> covering;
  for (const CommandGrant& grant : *grants) {
    if (!page_matches(grant, page)) continue;
    // Either label suffices: a grant with windows ["main*"] and no web-view patterns covers a call
    // from window "main-2" whatever the web view. Empty lists match nothing.
    if (!any_matches(grant.webview_patterns, webview) && !any_matches(grant.window_patterns, window)) continue;
    // The result is created only at the first covering grant, so a key whose grants all miss
    // yields none, not an empty list.
    if (!covering) {
      covering.emplace();
      covering->reserve(grants->size());
    }
    covering->push_back(grant);
  }
  return covering;
}

const GroupScope* RuntimeAuthority::group_scope(std::string_view group) const {
  std::lock_guard lock(mutex_);
  return capabilities_.group_scope(group);
}

std::expected<std::unique_ptr<RuntimeAuthority>, std::string> make_runtime_authority(
    const CapabilityConstants& constants, std::function<bool()> port_held) {
  auto capabilities = CapabilitySet::compile(constants);
  if (!capabilities) return std::unexpected(capabilities.error());
  auto served = ServedOrigins::compile(constants.served_here, std::move(port_held));
  if (!served) return std::unexpected(served.error());
  return std::make_unique<RuntimeAuthority>(build_manifest_table(), std::move(*capabilities), std::move(*served));
}

}  // namespace shell::acl
