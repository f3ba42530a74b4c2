#pragma once
// Pixels of an icon decoded at build time by icon_rgba() (cmake/IconRgba.cmake).

#include <cstdint>
#include <span>

namespace icon_rgba {

// An image as constant data of the executable: 4 bytes a pixel (red, green,
// blue, alpha, 8 bits each, not premultiplied), rows from the top, each row
// from the left, so rgba.size() == width * height * 4.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace icon_rgba
