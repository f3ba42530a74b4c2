#include "shell/ipc/call_message.h"

#include "shell/util/base64.h"

namespace shell::ipc {

std::expected<CallMessage, std::string> parse_call_message(std::string_view text) {
  Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return std::unexpected("not a JSON object");
  auto cmd = root.find("cmd");
  auto callback = root.find("callback");
  auto error = root.find("error");
  auto key = root.find("key");
  if (cmd == root.end() || !cmd->is_string()) return std::unexpected("no command name");
  if (callback == root.end() || !callback->is_number_integer() || error == root.end() || !error->is_number_integer())
    return std::unexpected("no callback ids");
  CallMessage message;
  message.command = cmd->get<std::string>();
  message.callback = callback->get<std::int64_t>();
  message.error = error->get<std::int64_t>();
  if (key != root.end() && key->is_string()) message.key = key->get<std::string>();
  auto raw = root.find("raw");
  auto payload = root.find("payload");
  if (raw != root.end() && raw->is_boolean() && raw->get<bool>()) {
    if (payload == root.end() || !payload->is_string()) return std::unexpected("invalid raw payload");
    auto bytes = base64_decode(payload->get_ref<const std::string&>());
    if (!bytes) return std::unexpected("invalid raw payload: " + bytes.error());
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
