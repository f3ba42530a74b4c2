#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace shell {

struct BrotliSettings {
  int quality = 9;
  int window_bits = 22;
};

// One complete Brotli stream of the bytes.
std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(
    std::span<const std::uint8_t> bytes, BrotliSettings settings = {});

}  // namespace shell
