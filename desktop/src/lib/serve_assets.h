#pragma once
// The loopback asset server: the web client's files over HTTP on the
// loopback interface, for the main window.

#include <cstdint>
#include <stop_token>
#include <string_view>

#include "shell/assets/asset_lookup.h"
#include "shell/http/loopback_hold.h"
#include "shell/http/message.h"

namespace nerio {

inline constexpr std::string_view immutable_cache_control = "public, max-age=31536000, immutable";

// Whether a reply for this raw request-target may be cached for good: it
// begins with "/_next/static/" byte for byte, before any decoding, query kept.
bool is_immutable_target(std::string_view raw_target);

// The reply to one request: 200 with the asset, its MIME type and
// Cache-Control, or 404 "Not found".
shell::http::Response asset_reply(const shell::AssetLookup& lookup, std::string_view raw_target);

// Body of the loopback server thread: serves the lookup on 127.0.0.1:<port>
// (and [::1]:<port>) until the server cannot start or accepting fails; then
// returns silently. The hold reports whether the port is ours; a stop
// request ends the server too.
void serve_assets(const shell::AssetLookup& lookup, std::uint16_t port,
                  shell::http::LoopbackHold* hold = nullptr, std::stop_token stop = {});

}  // namespace nerio
