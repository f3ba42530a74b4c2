// The pixels that icon_rgba() decodes at build time, checked against the files
// they come from.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "icon_rgba_test_palette.h"
#include "icon_rgba_test_program_icon_large.h"
#include "icon_rgba_test_window_icon.h"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel(const shell::IconImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST(IconRgba, WindowIconIs32By32WithFourBytesAPixel) {
  const auto icon = icon_rgba_test::window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba.size(), 4096u);
}

// desktop/icons/32x32.png: a rounded square in the brand blue, lighter at the
// top, with a white N; the corners outside the rounding are transparent.
TEST(IconRgba, WindowIconPixelsAreThoseOfThePng) {
  const auto icon = icon_rgba_test::window_icon();
  EXPECT_EQ(pixel(icon, 0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(icon, 31, 31), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(icon, 5, 1), (Rgba{59, 108, 245, 88}));     // edge of the rounding, straight alpha
  EXPECT_EQ(pixel(icon, 16, 4), (Rgba{56, 103, 238, 255}));   // blue, near the top
  EXPECT_EQ(pixel(icon, 16, 27), (Rgba{33, 69, 183, 255}));   // blue, near the bottom
  EXPECT_EQ(pixel(icon, 13, 20), (Rgba{40, 79, 200, 255}));   // blue, between the strokes of the N
  EXPECT_EQ(pixel(icon, 9, 12), (Rgba{255, 255, 255, 255}));  // the N's left stroke
  EXPECT_EQ(pixel(icon, 16, 16), (Rgba{255, 255, 255, 255})); // the N's diagonal
}

TEST(IconRgba, LargerIconKeepsItsSize) {
  const auto icon = icon_rgba_test::large_icon();
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  EXPECT_EQ(icon.rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ(pixel(icon, 0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(icon, 128, 128), (Rgba{255, 255, 255, 255}));
}

// testdata/palette-2x2.png: an 8-bit palette image (red, green / blue, white)
// whose white entry is made transparent by its tRNS chunk.
TEST(IconRgba, PaletteImageBecomesRgba) {
  const auto image = icon_rgba_test::palette();
  ASSERT_EQ(image.rgba.size(), 16u);
  EXPECT_EQ(pixel(image, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 1, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(image, 0, 1), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(image, 1, 1), (Rgba{255, 255, 255, 0}));
}

}  // namespace
