/*
 * Builds the start-up scripts from the embedded script texts by replacing quoted placeholders with
 * JSON-encoded strings, and builds the one-line call that delivers a callback.
 */
#include "shell/ipc/bridge_scripts.h"

#include <nlohmann/json.hpp>

#include "shell_js.h"

namespace shell::ipc {
namespace {

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  // Searching resumes after the inserted value, so a value that itself contains the placeholder is
  // not replaced again.
  for (auto pos = text.find(placeholder); pos != std::string::npos; pos = text.find(placeholder, pos + value.size()))
    text.replace(pos, placeholder.size(), value);
}

std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

std::string bridge_script(const std::string& window_label, const std::string& webview_label) {
  std::string script = std::string(js::bridge_js_text());
  // The placeholder includes its quotes, so the JSON string literal, with its own quotes and
  // escapes, takes their place exactly.
  replace_all(script, "\"__WEFT_WINDOW_LABEL__\"", js_string(window_label));
  replace_all(script, "\"__WEFT_WEBVIEW_LABEL__\"", js_string(webview_label));
  return script;
}

std::string relay_script(const std::string& invoke_key) {
  std::string script = std::string(js::relay_js_text());
  replace_all(script, "\"__WEFT_INVOKE_KEY__\"", js_string(invoke_key));
  replace_all(script, "\"__WEFT_HANDLER__\"", js_string(kMessageHandler));
  return script;
}

std::string deliver_script(const std::string& page_token, const std::string& callback_json) {
  // The callback JSON goes in as a string literal, not as code, and nothing runs when the page has
  // no __weftDeliver.
  return "window.__weftDeliver && window.__weftDeliver(" + js_string(page_token) + ", " + js_string(callback_json) +
         ");";
}

}  // namespace shell::ipc
