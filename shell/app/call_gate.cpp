#include "shell/app/call_gate.h"

#include "shell/app/app_core.h"
#include "shell/ipc/invoke_key.h"

namespace shell {

// Provisional gate until the access-control tables are wired in: checks the key only.
GateVerdict decide_call(const AppCore& core, const ipc::CallMessage& call, const std::string&, const std::string&,
                        const std::string&) {
  GateVerdict v;
  if (!ipc::invoke_key_matches(core.invoke_key, call.key)) return v;
  const std::string prefix = "plugin:";
  if (call.command.starts_with(prefix)) {
    std::string rest = call.command.substr(prefix.size());
    auto bar = rest.find('|');
    v.kind = GateVerdict::Kind::to_group;
    v.group = rest.substr(0, bar);
    v.command = bar == std::string::npos ? "" : rest.substr(bar + 1, rest.find('|', bar + 1) - bar - 1);
    return v;
  }
  v.kind = GateVerdict::Kind::to_program;
  return v;
}

}  // namespace shell
