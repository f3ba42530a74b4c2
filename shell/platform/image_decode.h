#pragma once
// Decoding of encoded images (PNG, JPEG, GIF, BMP, ICO and whatever else the platform's
// image loader reads) into 8-bit RGBA pixels.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace shell::platform {

struct RgbaImage {
  std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel, not premultiplied
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The first frame of an image held in memory.
std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes);
// The first frame of an image file.
std::expected<RgbaImage, std::string> decode_image_file(const std::string& path);

}  // namespace shell::platform
