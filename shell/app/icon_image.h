#pragma once

#include <cstdint>
#include <span>

namespace shell {

// A window icon: 8-bit RGBA pixels, rows from the top, width * height * 4 bytes.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace shell
