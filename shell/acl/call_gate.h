#pragma once
// The call gate: what happens to each call from a page, decided before any
// command runs. In order: the invocation key, the calling page, the access
// check with the whole command name, then the plugin-command route or the
// program's own-command rule.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/acl/capability_constants.h"
#include "shell/acl/glob_pattern.h"
#include "shell/acl/runtime_authority.h"
#include "shell/acl/url_pattern.h"

namespace shell::acl {

// What is installed, as the gate needs to know it.
class InstalledCommands {
 public:
  virtual ~InstalledCommands() = default;
  virtual bool has_group(std::string_view group) const = 0;
  virtual bool handles(std::string_view group, std::string_view command) const = 0;
};

// Which of the program's own commands remote pages may call, from which
// windows and pages. Configured by the program.
struct ProgramCommandRule {
  std::vector<std::string> names{};
  std::vector<std::string> window_patterns{};
  std::vector<std::string> remote_pages{};  // URL pattern texts
};

// The rule as the capability data carries it.
ProgramCommandRule program_command_rule(const CapabilityConstants& constants);

struct CallGateConfig {
  std::string invocation_key{};              // the per-run key given to the shell's page scripts
  // Whether the shell itself serves pages under its internal scheme. Only then can a page
  // at that scheme be internal; otherwise whatever shows such an address (a failed load,
  // an error page) is a remote page like any other.
  bool serves_internal_scheme = false;
  std::vector<std::string> custom_schemes{};  // registered with the shell: their pages are internal
  ProgramCommandRule program_commands{};
  std::string channel_fetch_command = "plugin:channel|fetch";
};

struct CallInput {
  std::string_view command{};         // the whole name, "plugin:<group>|<command>" or an own name
  std::string_view window{};          // the calling window's label
  std::string_view webview{};         // the calling web view's label
  // The address of the document that posted the call, read by the bridge relay when it
  // posted, or the request's Origin header; never the web view's current address.
  std::string_view page_url{};
  std::string_view invocation_key{};  // as the call carried it
  bool page_failed = false;           // the page's load failed, or it is an error page: never internal
};

namespace gate {
struct Drop {};  // no reply at all
struct Reject {
  std::string reason{};  // the page's rejection text
};
struct ToGroup {
  std::string group{};
  std::string command{};
  std::vector<CommandGrant> grants{};  // the grants that cover the call
};
struct ToProgram {
  std::string command{};  // to the program's dispatcher
};
}  // namespace gate

using GateDecision = std::variant<gate::Drop, gate::Reject, gate::ToGroup, gate::ToProgram>;

class CallGate {
 public:
  // The authority and the installed commands must outlive the gate.
  static std::expected<CallGate, std::string> create(const RuntimeAuthority& authority,
                                                     const InstalledCommands& installed, CallGateConfig config);

  GateDecision decide(const CallInput& call) const;
  // Whether a document at this address, in this window, is one of the program's own pages:
  // an internal page, or a page at an origin whose pages may call the program's own
  // commands from that window (and that this process serves).
  bool own_page(std::string_view window, std::string_view page_url) const;

 private:
  CallGate(const RuntimeAuthority& authority, const InstalledCommands& installed)
      : authority_(&authority), installed_(&installed) {}

  bool program_command_allowed(const CallInput& call, const PageOrigin& page) const;

  const RuntimeAuthority* authority_;
  const InstalledCommands* installed_;
  std::string key_;
  bool serves_internal_scheme_ = false;
  std::vector<std::string> custom_schemes_;
  std::string channel_fetch_;
  std::vector<std::string> own_names_;
  std::vector<GlobPattern> own_windows_;
  std::vector<UrlPattern> own_pages_;
};

// Equal keys, compared in time that depends on the expected key's length only.
// An empty expected key matches nothing.
bool invocation_keys_equal(std::string_view expected, std::string_view given) noexcept;

}  // namespace shell::acl
