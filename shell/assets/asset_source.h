#pragma once
// The shell's view of a table of built-in assets.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct ScriptHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string_view source;  // "'sha256-<base64>'"
};

// What a key's entry is, known without decompressing it.
struct StoredAsset {
  // The Brotli stream; files with identical bytes share one, at one address for
  // the source's life (the lookup's cache is keyed by it).
  std::span<const std::uint8_t> stored;
  // Length of the bytes served under this key (after the lossy UTF-8 reading that
  // ".html" keys get), when the table records it.
  std::optional<std::size_t> length;
};

// Facts over every key, known when the table is built: a path longer, or with
// more "/", than any key cannot be one.
struct KeyBounds {
  std::size_t longest = 0;       // bytes of the longest key
  std::size_t most_slashes = 0;  // the most "/" in one key
};

// What the shell needs of an asset table, in the order the shell uses it.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Called once when the application is set up.
  virtual void setup() = 0;
  // The decompressed bytes stored under exactly this key, or nothing.
  virtual std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const = 0;
  // Every entry with its stored (compressed) bytes, nothing decompressed.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_entries() const = 0;
  // Script hashes that a content-security policy for this page would list.
  virtual std::vector<ScriptHash> script_hashes_for(std::string_view page_key) const = 0;
  // The entry under exactly this key, nothing decompressed; nothing when no entry has it.
  virtual std::optional<StoredAsset> stored_asset(std::string_view key) const = 0;
  virtual KeyBounds key_bounds() const = 0;
};

}  // namespace shell
