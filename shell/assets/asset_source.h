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
};

}  // namespace shell
