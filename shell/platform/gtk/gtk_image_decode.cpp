// Image decoding with gdk-pixbuf, which GTK brings with its loaders.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "shell/platform/image_decode.h"

namespace shell::platform {
namespace {

std::string take_message(GError* error, const char* fallback) {
  std::string message = error ? error->message : fallback;
  if (error) g_error_free(error);
  return message;
}

// Copies the pixels out row by row (rows may be padded), with an opaque alpha channel
// added when the image has none.
RgbaImage to_rgba(GdkPixbuf* pixbuf) {
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(with_alpha));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(with_alpha));
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha);
  image.rgba.resize(row * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + row * y, pixels + static_cast<std::size_t>(stride) * y, row);
  g_object_unref(with_alpha);
  return image;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) && gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf) {
    if (ok) error = nullptr;
    else gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return std::unexpected("cannot decode the image: " + take_message(error, "no image in the data"));
  }
  RgbaImage image = to_rgba(pixbuf);
  g_object_unref(loader);
  return image;
}

std::expected<RgbaImage, std::string> decode_image_file(const std::string& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) return std::unexpected("cannot read the image " + path + ": " + take_message(error, "unknown error"));
  RgbaImage image = to_rgba(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

}  // namespace shell::platform
