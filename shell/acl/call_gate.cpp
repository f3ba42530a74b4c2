/*
 * Decides, for each call from a page, whether to drop it, reject it, route it to a plugin group,
 * or pass it to the program's own handlers. create builds the gate once from the authority, the
 * installed commands and a config, compiling every window and page pattern up front. decide checks
 * the invocation key first, then works out the page's origin and asks the authority for grants. It
 * splits "plugin:" names into a group and a command, and lets other names through only under the
 * program's own rule. The gate reaches the authority and the installed commands through pointers,
 * so both must outlive it.
 */
#include "shell/acl/call_gate.h"

namespace shell::acl {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// The rejection text used both for missing grants and for program commands that fail their rule.
std::string not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

// "plugin:<group>|<command>[|...]": the group before the first "|", the
// command up to the next "|", empty without a "|".
std::pair<std::string_view, std::string_view> split_plugin_name(std::string_view name) {
  // Assumes the prefix is present; decide calls this only after starting_with succeeds. For
  // example, "plugin:window|set_title|x" splits into window and set_title.
  name.remove_prefix(plugin_prefix.size());
  std::size_t bar = name.find('|');
  if (bar == std::string_view::npos) return {name, {}};
  std::string_view command = name.substr(bar + 1);
  return {name.substr(0, bar), command.substr(0, command.find('|'))};
}

std::vector<std::string> to_strings(std::span<const std::string_view> views) {
  return {views.begin(), views.end()};
}

}  // namespace

// The loop always runs over the full length of expected and never stops at the first mismatch, so
// the time it takes does not depend on where the keys differ.
bool invocation_keys_equal(std::string_view expected, std::string_view given) noexcept {
  // An empty expected key matches nothing, not even an empty given key.
  if (expected.empty()) return false;
  // A length mismatch alone makes the result unequal; "abc" against "ab" also fails at the third
  // byte, where 'c' is compared with '\0'.
  unsigned char difference = expected.size() == given.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char other = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(expected[i] ^ other);
  }
  return difference == 0;
}

// Copies the compiled-in constants into owned strings for CallGateConfig.
ProgramCommandRule program_command_rule(const CapabilityConstants& constants) {
  const ProgramCommandsConstant& rule = constants.program_commands;
  return {to_strings(rule.names), to_strings(rule.windows), to_strings(rule.remote_pages)};
}

// Fails with the error of the first window or page pattern that does not compile, and no gate is
// made.
std::expected<CallGate, std::string> CallGate::create(const RuntimeAuthority& authority,
                                                      const InstalledCommands& installed, CallGateConfig config) {
  CallGate gate(authority, installed);
  gate.key_ = std::move(config.invocation_key);
  gate.serves_internal_scheme_ = config.serves_internal_scheme;
  gate.custom_schemes_ = std::move(config.custom_schemes);
  gate.channel_fetch_ = std::move(config.channel_fetch_command);
  gate.own_names_ = std::move(config.program_commands.names);
  for (const std::string& text : config.program_commands.window_patterns) {
    auto glob = GlobPattern::compile(text);
    if (!glob) return std::unexpected(glob.error());
    gate.own_windows_.push_back(std::move(*glob));
  }
  for (const std::string& text : config.program_commands.remote_pages) {
    auto pattern = UrlPattern::compile(text);
    if (!pattern) return std::unexpected(pattern.error());
    gate.own_pages_.push_back(std::move(*pattern));
  }
  return gate;
}

bool CallGate::program_command_allowed(const CallInput& call, const PageOrigin& page) const {
  // Internal pages may call any program command without a name or pattern check.
  if (page.is_internal()) return true;
  bool named = false;
  for (const std::string& name : own_names_) named = named || name == call.command;
  // A remote page with no URL can never pass, whatever patterns exist.
  if (!named || !page.url) return false;
  bool window = false;
  for (const GlobPattern& pattern : own_windows_) window = window || pattern.matches(call.window);
  if (!window) return false;
  bool origin = false;
  for (const UrlPattern& pattern : own_pages_) origin = origin || pattern.matches(*page.url);
  // All four conditions must hold: the command is listed, the window matches a glob, the URL
  // matches a page pattern, and the authority trusts the page.
  return origin && authority_->page_trusted(page);
}

bool CallGate::own_page(std::string_view window, std::string_view page_url) const {
  // Uses the same window, origin and trust tests as program_command_allowed, but skips the
  // command-name check and starts from a URL string.
  PageOrigin page = page_origin_from_url(page_url, custom_schemes_, serves_internal_scheme_);
  if (page.is_internal()) return true;
  bool in_window = false;
  for (const GlobPattern& pattern : own_windows_) in_window = in_window || pattern.matches(window);
  bool origin = false;
  for (const UrlPattern& pattern : own_pages_) origin = origin || (page.url && pattern.matches(*page.url));
  return in_window && origin && authority_->page_trusted(page);
}

GateDecision CallGate::decide(const CallInput& call) const {
  // A wrong key ends the call before any origin or grant work is done.
  if (!invocation_keys_equal(key_, call.invocation_key)) return gate::Drop{};

  PageOrigin page = page_origin_from_url(call.page_url, custom_schemes_, serves_internal_scheme_);
  // An internal page whose load failed is treated as remote with no URL, so it loses internal
  // standing and cannot pass program_command_allowed.
  if (page.is_internal() && call.page_failed) page = PageOrigin::remote(std::nullopt);
  auto grants = authority_->check_access(call.command, call.window, call.webview, page);

  if (call.command.starts_with(plugin_prefix)) {
    auto [group, command] = split_plugin_name(call.command);
    // Collecting a reply channel's data is part of a call already let through.
    if (!grants && call.command != channel_fetch_) return gate::Reject{not_allowed(call.command)};
    // The group is checked before the command, so an unknown group is reported ahead of an unknown
    // command.
    if (!installed_->has_group(group)) return gate::Reject{"plugin " + std::string(group) + " not found"};
    if (!installed_->handles(group, command)) return gate::Reject{"Command " + std::string(command) + " not found"};
    // A channel fetch that had no grants is routed with an empty grant list.
    return gate::ToGroup{std::string(group), std::string(command), grants ? std::move(*grants) : std::vector<CommandGrant>{}};
  }

  // Names without the "plugin:" prefix go to the program only when its own rule allows them; the
  // grants are not consulted here.
  if (program_command_allowed(call, page)) return gate::ToProgram{std::string(call.command)};
  return gate::Reject{not_allowed(call.command)};
}

}  // namespace shell::acl
