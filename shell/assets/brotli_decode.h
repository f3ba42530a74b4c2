#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace shell {

// Decompresses one complete Brotli stream. Nothing when the stream is corrupt,
// truncated or followed by further bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored);

// The same, into a string (the form in which assets are served).
std::optional<std::string> brotli_decompress_text(std::span<const std::uint8_t> stored);

}  // namespace shell
