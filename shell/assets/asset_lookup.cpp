#include "shell/assets/asset_lookup.h"

#include "shell/assets/mime.h"
#include "shell/assets/percent_decode.h"
#include "shell/assets/utf8.h"

namespace shell {
namespace {

constexpr std::string_view root_key = "/index.html";

}  // namespace

AssetLookup::AssetLookup(const AssetSource& source, std::size_t cache_bytes)
    : source_(source), bounds_(source.key_bounds()), cache_(cache_bytes) {}

std::optional<std::size_t> AssetLookup::served_length(std::string_view key, const StoredAsset& value) const {
  if (cache_.known_bad(value.stored)) return std::nullopt;
  if (value.length) return value.length;
  // No recorded length: learn it by decompressing, through the cache.
  const auto bytes = key.ends_with(".html") ? cache_.text(value.stored) : cache_.bytes(value.stored);
  if (!bytes) return std::nullopt;
  return bytes->size();
}

std::optional<AssetLookup::Hit> AssetLookup::find(std::string_view path) const {
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = utf8_lossy(percent_decode(path));
  std::string_view trimmed = decoded;
  if (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  const std::string_view p = trimmed.empty() ? std::string_view("index.html") : trimmed;

  // The key of p, then with ".html", then with "/index.html", then the root page;
  // a key whose value fails to decompress counts as missing. The first three are
  // at least as long as the key of p: none can be a key when it is longer than
  // every key.
  std::string key;
  key.reserve(p.size() + 12);
  if (!p.starts_with('/')) key.push_back('/');
  key.append(p);
  const std::size_t base = key.size();
  const auto found = [&](std::string_view k) -> std::optional<Hit> {
    const auto value = source_.stored_asset(k);
    if (!value) return std::nullopt;
    const auto length = served_length(k, *value);
    if (!length) return std::nullopt;
    return Hit{std::string(k), std::string(p), *value, *length};
  };
  if (base <= bounds_.longest) {
    if (auto hit = found(key)) return hit;
    key.append(".html");
    if (auto hit = found(key)) return hit;
    key.resize(base);
    key.append("/index.html");
    if (auto hit = found(key)) return hit;
  }
  return found(root_key);
}

std::optional<ResolvedAsset> AssetLookup::fetch(const Hit& hit) const {
  // A ".html" key's content is read as UTF-8 with invalid sequences replaced.
  auto bytes = hit.key.ends_with(".html") ? cache_.text(hit.value.stored) : cache_.bytes(hit.value.stored);
  if (!bytes) return std::nullopt;
  ResolvedAsset asset;
  asset.mime_type = mime_type_for(*bytes, hit.p);  // from the content and p, not from the key found
  asset.bytes = SharedBytes(std::move(bytes));
  return asset;  // no content-security policy is configured, so `csp` stays empty
}

std::optional<ResolvedAsset> AssetLookup::get(std::string_view path) const {
  // A value that fails to decompress is remembered as missing, so the next
  // round finds the next key; each round rules out one more value.
  for (;;) {
    const auto hit = find(path);
    if (!hit) return std::nullopt;
    if (auto asset = fetch(*hit)) return asset;
  }
}

}  // namespace shell
