#include "shell/ipc/call_message.h"

#include "shell/util/base64.h"

namespace shell::ipc {
namespace {

// Callback ids are the page's integers; a script number is exact only up to 2^53.
constexpr std::int64_t kMaxSafeInteger = (std::int64_t{1} << 53) - 1;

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

// True when arrays and objects nest deeper than `limit` outside strings.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The JSON reader's own words, without its exception tag and without the text it last
// read (which may be part of a secret).
std::string reader_error(const std::exception& e) {
  std::string text = e.what();
  if (text.starts_with("[json.exception.")) {
    auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  auto last = text.find("; last read:");
  if (last != std::string::npos) text.erase(last);
  return text;
}

std::string invalid(std::string cause) { return "invalid call message: " + cause; }

}  // namespace

std::optional<CallEnvelope> parse_envelope(std::string_view text) {
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  Json head = Json::parse(text.substr(0, line_end), nullptr, /*allow_exceptions=*/false);
  if (head.is_discarded() || !head.is_object()) return std::nullopt;
  CallEnvelope envelope;
  envelope.key = string_member(head, "key");
  envelope.token = string_member(head, "token");
  envelope.page_url = string_member(head, "url");
  envelope.callback = callback_id(head, "callback");
  envelope.error = callback_id(head, "error");
  auto well_formed = head.find("wellFormed");
  envelope.well_formed = well_formed == head.end() || !well_formed->is_boolean() || well_formed->get<bool>();
  envelope.call_text = text.substr(line_end + 1);
  return envelope;
}

std::expected<CallMessage, std::string> parse_call(const CallEnvelope& envelope) {
  if (!envelope.well_formed) return std::unexpected(invalid("the text is not well-formed UTF-16"));
  if (!envelope.callback) return std::unexpected(invalid("the callback id is not an integer"));
  if (nests_deeper_than(envelope.call_text, kMaxCallDepth))
    return std::unexpected(invalid("nested deeper than " + std::to_string(kMaxCallDepth) + " levels"));
  Json root;
  try {
    root = Json::parse(envelope.call_text);
  } catch (const Json::exception& e) {
    return std::unexpected(invalid(reader_error(e)));
  }
  if (!root.is_object()) return std::unexpected(invalid("not a JSON object"));
  auto cmd = root.find("cmd");
  if (cmd == root.end() || !cmd->is_string()) return std::unexpected(invalid("no command name"));
  CallMessage message;
  message.command = cmd->get<std::string>();
  auto raw = root.find("raw");
  auto payload = root.find("payload");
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
  return "{\"id\":" + std::to_string(id) + ",\"data\":" + data_json + "}";
}

}  // namespace shell::ipc
