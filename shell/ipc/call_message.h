#pragma once
// The messages the bridge relay posts, and the callback texts the shell sends back.
//
// A message is one line of JSON that the relay writes (the envelope: invocation key, page
// token, the posting document's address, the callback ids), a line break, and the call
// text exactly as the page's bridge made it. The envelope is always well-formed, so a
// call whose own text cannot be parsed can still be answered with its error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/command.h"

namespace shell::ipc {

struct CallEnvelope {
  std::string key;                      // the invocation key the relay added
  std::string token;                    // the posting document's page token
  std::string page_url;                 // the posting document's address, read when it posted
  std::optional<std::int64_t> callback;  // page callback id for the result, when usable
  std::optional<std::int64_t> error;     // page callback id for the rejection, when usable
  bool well_formed = true;              // false when the call text held unpaired surrogates
  std::string_view call_text;           // points into the message text
};

// The envelope of one posted message; nothing when it is not a message of our relay.
std::optional<CallEnvelope> parse_envelope(std::string_view text);

struct CallMessage {
  std::string command;
  std::variant<Json, RawBytes> payload;
};

// Deeper JSON than this is refused before it is parsed.
inline constexpr std::size_t kMaxCallDepth = 512;

// Parses the call text of a message; the error is the page's rejection reason.
std::expected<CallMessage, std::string> parse_call(const CallEnvelope& envelope);

// The text that makes the bridge run page callback `id` with `data` (a JSON text).
std::string callback_text(std::int64_t id, const std::string& data_json);

}  // namespace shell::ipc
