#include "desktop/src/lib/serve_assets.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "desktop/src/lib/asset_files.h"
#include "desktop/src/lib/resolve_asset.h"
#include "shell/http/server.h"

namespace nerio {

namespace {

using shell::http::HeaderBlock;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The headers of a 200 reply for one MIME type and one of the two
// Cache-Control values, written once. There are only a few MIME types, so
// the blocks are kept for good; each thread keeps its own, so none waits.
std::shared_ptr<const HeaderBlock> found_headers(std::string_view mime_type, bool immutable) {
  using Blocks = std::unordered_map<std::string, std::shared_ptr<const HeaderBlock>, TextHash, std::equal_to<>>;
  thread_local std::array<Blocks, 2> blocks;
  auto& kept = blocks[immutable ? 1 : 0];
  if (const auto it = kept.find(mime_type); it != kept.end()) return it->second;
  const std::string_view cache = immutable ? immutable_cache_control : "no-cache";
  auto block = HeaderBlock::make({{"Content-Type", std::string(mime_type)}, {"Cache-Control", std::string(cache)}});
  if (block) kept.emplace(std::string(mime_type), block);
  return block;
}

std::shared_ptr<const HeaderBlock> not_found_headers() {
  static const auto block = HeaderBlock::make({{"Content-Type", "text/plain; charset=UTF-8"}});
  return block;
}

}  // namespace

bool is_immutable_target(std::string_view raw_target) { return raw_target.starts_with("/_next/static/"); }

shell::http::Response asset_reply(const shell::AssetLookup& lookup, std::string_view raw_target) {
  static const auto not_found_body = std::make_shared<const std::string>("Not found");
  auto asset = resolve_asset(lookup, raw_target);
  if (!asset) return {.status = 404, .headers = {}, .body = not_found_body, .header_block = not_found_headers()};
  // The asset's content-security policy is never sent. A MIME type that
  // could not be sent as it is (none of this program's) gives 500, as the
  // layer does for any header it cannot send.
  auto headers = found_headers(asset->mime_type, is_immutable_target(raw_target));
  if (!headers) return {.status = 500, .headers = {}, .body = {}};
  // The cached bytes themselves, not a copy, and for a large body its sealed
  // copy to send from.
  auto bytes = asset->bytes.share();
  auto file = sealed_copy(bytes);
  return {.status = 200,
          .headers = {},
          .body = shell::http::Body(std::move(bytes), std::move(file)),
          .header_block = std::move(headers)};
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
