#pragma once
// Decides what happens to one call from a page before any command runs.

#include <memory>
#include <string>

#include "shell/ipc/call_message.h"

namespace shell {

class AppCore;

struct GateVerdict {
  enum class Kind { drop, reject, to_group, to_program } kind = Kind::drop;
  std::string reason;                 // for reject
  std::string group, command;         // for to_group
  std::shared_ptr<const void> grants; // the grants that cover the call
};

GateVerdict decide_call(const AppCore& core, const ipc::CallMessage& call, const std::string& window_label,
                        const std::string& webview_label, const std::string& page_url);

}  // namespace shell
