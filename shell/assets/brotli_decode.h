#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace shell {

// Decompresses one complete Brotli stream. Nothing when the stream is corrupt,
// truncated or followed by further bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored);

}  // namespace shell
