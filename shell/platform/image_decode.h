#pragma once
// Decoding of encoded images (PNG, JPEG, GIF, BMP, ICO and whatever else the platform's
// image loader reads) into 8-bit RGBA pixels, within the shell's image limits.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace shell::platform {

// The largest image the shell makes or decodes: 16,384 pixels on a side and 2^25 pixels
// (32 Mi, 128 MiB of RGBA) in all. Far beyond any icon or menu image, and small enough that
// one decode (the loader's buffer and the RGBA copy) stays within about 256 MiB. A page
// could otherwise name an image of any size in a few bytes of header.
inline constexpr std::uint64_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 25;

// Nothing when an image of these dimensions is within the limits, or the reason it is not.
inline std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels) return {};
  return std::unexpected("the image is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels; images may have at most " + std::to_string(kMaxImageSide) +
                         " pixels on a side and " + std::to_string(kMaxImagePixels) + " pixels in all");
}

struct RgbaImage {
  std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel, not premultiplied
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The first frame of an image held in memory. Slow for large images: call it off the main
// thread. The dimensions are checked from the image's header, before any pixel is decoded.
std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes);
// The first frame of an image file; only a regular file is opened (a FIFO or a device
// would block or never end).
std::expected<RgbaImage, std::string> decode_image_file(const std::string& path);

}  // namespace shell::platform
