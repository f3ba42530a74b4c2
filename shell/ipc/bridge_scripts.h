#pragma once
// The shell's own start-up scripts: the bridge in the page's world and the relay in the
// isolated bridge world, the only world that can reach the message handler.

#include <string>

namespace shell::ipc {

inline constexpr const char* kBridgeWorld = "weft-bridge";
inline constexpr const char* kMessageHandler = "weft";

// The page-world bridge, with the labels of the window and web view it runs in.
std::string bridge_script(const std::string& window_label, const std::string& webview_label);
// The bridge-world relay, carrying the per-run invocation key.
std::string relay_script(const std::string& invoke_key);
// A script for the bridge world that delivers one callback to the page whose relay holds
// this page token; any other document drops it.
std::string deliver_script(const std::string& page_token, const std::string& callback_json);

}  // namespace shell::ipc
