#include "desktop/src/lib/serve_assets.h"

#include <string>

#include "desktop/src/lib/resolve_asset.h"
#include "shell/http/server.h"

namespace nerio {

bool is_immutable_target(std::string_view raw_target) { return raw_target.starts_with("/_next/static/"); }

shell::http::Response asset_reply(const shell::AssetLookup& lookup, std::string_view raw_target) {
  auto asset = resolve_asset(lookup, raw_target);
  if (!asset) {
    return {.status = 404, .headers = {{"Content-Type", "text/plain; charset=UTF-8"}}, .body = "Not found"};
  }
  // The asset's content-security policy is never sent.
  const std::string_view cache = is_immutable_target(raw_target) ? immutable_cache_control : "no-cache";
  return {.status = 200,
          .headers = {{"Content-Type", std::move(asset->mime_type)}, {"Cache-Control", std::string(cache)}},
          .body = asset->bytes.share()};  // the cached bytes themselves, not a copy
}

void serve_assets(const shell::AssetLookup& lookup, std::uint16_t port, shell::http::LoopbackHold* hold,
                  std::stop_token stop) {
  shell::http::ServerOptions options;
  options.port = port;
  auto server = shell::http::Server::start(std::move(options), hold);
  if (!server) return;  // the port is taken or refused: the application runs on without us
  std::stop_callback on_stop(stop, [&server] { (*server)->stop(); });
  (*server)->run([&lookup](const shell::http::Request& request) { return asset_reply(lookup, request.target); });
}

}  // namespace nerio
