#pragma once
// The runtime authority: the manifests and the access-control tables, checked
// for every command call behind one lock.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/capability_set.h"
#include "shell/acl/manifest.h"
#include "shell/acl/page_origin.h"
#include "shell/acl/served_origins.h"

namespace shell::acl {

class RuntimeAuthority {
 public:
  RuntimeAuthority(ManifestTable manifests, CapabilitySet capabilities, ServedOrigins served = {});
  RuntimeAuthority(const RuntimeAuthority&) = delete;
  RuntimeAuthority& operator=(const RuntimeAuthority&) = delete;

  // The key's grants that cover the call, in table order with duplicates
  // kept; none means refused. Pages at a served-here origin are refused while
  // this process's server does not hold it.
  std::optional<std::vector<CommandGrant>> check_access(std::string_view key, std::string_view window,
                                                        std::string_view webview, const PageOrigin& page) const;

  // A group's global scope (the opener's URL rules), or null. The tables never
  // change, so the reference stays valid for the authority's life.
  const GroupScope* group_scope(std::string_view group) const;

  // Whether a remote page is trusted at all now (see ServedOrigins).
  bool page_trusted(const PageOrigin& page) const { return served_.trusted(page); }

  // Kept for the life of the run; nothing consults them after the hand-over.
  const ManifestTable& manifests() const noexcept { return manifests_; }
  const CapabilitySet& capabilities() const noexcept { return capabilities_; }

 private:
  mutable std::mutex mutex_;  // held only while grants are looked up
  const ManifestTable manifests_;
  const CapabilitySet capabilities_;
  const ServedOrigins served_;
};

// The authority for the program's compiled tables: the built-in manifests, the
// capability data, and its served-here origins trusted while `port_held`
// returns true.
std::expected<std::unique_ptr<RuntimeAuthority>, std::string> make_runtime_authority(
    const CapabilityConstants& constants, std::function<bool()> port_held);

}  // namespace shell::acl
