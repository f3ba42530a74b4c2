/*
 * Splits a relay message into its envelope line and its call text, turns the call text into a
 * command and a payload, and builds the callback texts sent back. parse_envelope comes first. Its
 * call_text is a view into the message, so the message must outlive parse_call. parse_call turns
 * every failure into a reason string, and the page gets that string as its rejection.
 */
#include "shell/ipc/call_message.h"

#include "shell/ipc/call_json.h"
#include "shell/util/base64.h"

namespace shell::ipc {
namespace {

// Callback ids are the page's integers; a script number is exact only up to 2^53.
constexpr std::int64_t kMaxSafeInteger = (std::int64_t{1} << 53) - 1;

// Accepts only integer members within ±(2^53−1). For example, 9007199254740992 (read as unsigned)
// exceeds the limit and gives nothing, as does a fraction or a missing member. Unsigned and signed
// values are checked apart because non-negative integers stay unsigned.
std::optional<std::int64_t> callback_id(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto id = it->get<std::uint64_t>();
    if (id > static_cast<std::uint64_t>(kMaxSafeInteger)) return std::nullopt;
    return static_cast<std::int64_t>(id);
  }
  auto id = it->get<std::int64_t>();
  if (id < -kMaxSafeInteger) return std::nullopt;
  return id;
}

std::string string_member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string invalid(std::string cause) { return "invalid call message: " + cause; }

}  // namespace

std::optional<CallEnvelope> parse_envelope(std::string_view text) {
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  // Parsed without exceptions: a bad first line gives a discarded value, so the result is nothing
  // rather than a throw.
  Json head = Json::parse(text.substr(0, line_end), nullptr, /*allow_exceptions=*/false);
  if (head.is_discarded() || !head.is_object()) return std::nullopt;
  CallEnvelope envelope;
  envelope.key = string_member(head, "key");
  envelope.token = string_member(head, "token");
  envelope.page_url = string_member(head, "url");
  envelope.callback = callback_id(head, "callback");
  envelope.error = callback_id(head, "error");
  auto well_formed = head.find("wellFormed");
  // Only an explicit false marks the text ill-formed; an absent or non-boolean member counts as
  // well-formed.
  envelope.well_formed = well_formed == head.end() || !well_formed->is_boolean() || well_formed->get<bool>();
  envelope.call_text = text.substr(line_end + 1);
  return envelope;
}

std::expected<CallMessage, std::string> parse_call(const CallEnvelope& envelope) {
  if (!envelope.well_formed) return std::unexpected(invalid("the text is not well-formed UTF-16"));
  if (!envelope.callback) return std::unexpected(invalid("the callback id is not an integer"));
  // Read once, in place, the nesting limit checked as the reader goes.
  auto read = read_call_json(envelope.call_text, kMaxCallDepth);
  if (!read) {
    if (read.error().too_deep)
      return std::unexpected(invalid("nested deeper than " + std::to_string(kMaxCallDepth) + " levels"));
    return std::unexpected(invalid(std::move(read.error().text)));
  }
  Json& root = *read;
  if (!root.is_object()) return std::unexpected(invalid("not a JSON object"));
  auto cmd = root.find("cmd");
  if (cmd == root.end() || !cmd->is_string()) return std::unexpected(invalid("no command name"));
  CallMessage message;
  message.command = cmd->get<std::string>();
  auto raw = root.find("raw");
  auto payload = root.find("payload");
  // With raw true, the payload must be a base64 string and is decoded to bytes. Otherwise the
  // payload is taken as JSON, or as an empty object when it is absent.
  if (raw != root.end() && raw->is_boolean() && raw->get<bool>()) {
    if (payload == root.end() || !payload->is_string()) return std::unexpected(invalid("the raw payload is not a text"));
    auto bytes = base64_decode(payload->get_ref<const std::string&>());
    if (!bytes) return std::unexpected(invalid("invalid raw payload: " + bytes.error()));
    message.payload = std::move(*bytes);
  } else {
    message.payload = payload == root.end() ? Json::object() : std::move(*payload);
  }
  return message;
}

std::string callback_text(std::int64_t id, const std::string& data_json) {
  // One allocation: the data of a large reply is copied once, never re-escaped.
  const std::string head = "{\"id\":" + std::to_string(id) + ",\"data\":";
  std::string text;
  // Sized exactly. For example, id 7 and data "[1]" give {"id":7,"data":[1]}. The data is inserted
  // verbatim, so it must already be a JSON text.
  text.reserve(head.size() + data_json.size() + 1);
  text.append(head).append(data_json).append(1, '}');
  return text;
}

}  // namespace shell::ipc
