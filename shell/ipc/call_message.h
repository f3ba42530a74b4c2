#pragma once
// The messages the bridge relay posts, and the callback texts the shell sends back.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shell/app/command.h"

namespace shell::ipc {

struct CallMessage {
  std::string command;
  std::int64_t callback = 0;  // page callback id that receives the result
  std::int64_t error = 0;     // page callback id that receives the rejection
  std::variant<Json, RawBytes> payload;
  std::string key;            // the invocation key the relay added
};

// Parses one posted message; a malformed one is an error (and gets no reply).
std::expected<CallMessage, std::string> parse_call_message(std::string_view text);

// The text that makes the bridge run page callback `id` with `data` (a JSON text).
std::string callback_text(std::int64_t id, const std::string& data_json);

}  // namespace shell::ipc
