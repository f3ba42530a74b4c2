/*
 * Turns the access gate's decision on one page call into a GateVerdict that callers can read
 * without acl types: a rejection keeps its reason, a route to a group keeps group, command and
 * grants, and a call for the program's handler is marked to_program.
 */
#include "shell/app/call_gate.h"

#include "shell/app/app_core.h"

namespace shell {

GateVerdict decide_call(const AppCore& core, const ipc::CallMessage& call, const std::string& window_label,
                        const std::string& webview_label, const std::string& page_url) {
  GateVerdict verdict;
  // With no gate installed, or with a Drop decision, the verdict keeps its default kind, drop.
  if (!core.gate) return verdict;
  acl::GateDecision decision = core.gate->decide(
      acl::CallInput{call.command, window_label, webview_label, page_url, call.key});
  if (auto* reject = std::get_if<acl::gate::Reject>(&decision)) {
    verdict.kind = GateVerdict::Kind::reject;
    verdict.reason = std::move(reject->reason);
  } else if (auto* to_group = std::get_if<acl::gate::ToGroup>(&decision)) {
    verdict.kind = GateVerdict::Kind::to_group;
    verdict.group = std::move(to_group->group);
    verdict.command = std::move(to_group->command);
    verdict.grants = std::make_shared<const std::vector<acl::CommandGrant>>(std::move(to_group->grants));
  } else if (std::holds_alternative<acl::gate::ToProgram>(decision)) {
    verdict.kind = GateVerdict::Kind::to_program;
  }
  return verdict;
}

}  // namespace shell
