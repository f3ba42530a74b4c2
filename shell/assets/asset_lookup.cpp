#include "shell/assets/asset_lookup.h"

#include <array>
#include <string>

#include "shell/assets/mime.h"
#include "shell/assets/percent_decode.h"
#include "shell/assets/utf8.h"

namespace shell {
namespace {

std::string key_of(std::string text) { return text.starts_with('/') ? text : "/" + text; }

ResolvedAsset make_asset(const std::string& key, std::vector<std::uint8_t> content, std::string_view p) {
  ResolvedAsset asset;
  asset.bytes.assign(content.begin(), content.end());
  if (key.ends_with(".html") && !is_valid_utf8(asset.bytes)) asset.bytes = utf8_lossy(asset.bytes);
  asset.mime_type = mime_type_for(asset.bytes, p);
  return asset;  // no content-security policy is configured, so `csp` stays empty
}

}  // namespace

AssetLookup::AssetLookup(const AssetSource& source) : source_(source) {}

std::optional<ResolvedAsset> AssetLookup::get(std::string_view path) const {
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = utf8_lossy(percent_decode(path));
  std::string_view trimmed = decoded;
  if (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  const std::string p = trimmed.empty() ? std::string("index.html") : std::string(trimmed);

  // A key whose value fails to decompress counts as missing: the next key is tried.
  const std::array keys{key_of(p), key_of(p + ".html"), key_of(p + "/index.html"),
                        std::string("/index.html")};
  for (const std::string& key : keys) {
    if (auto content = source_.lookup(key)) return make_asset(key, std::move(*content), p);
  }
  return std::nullopt;
}

}  // namespace shell
