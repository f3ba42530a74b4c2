// Image decoding with gdk-pixbuf, which GTK brings with its loaders. A loader reads the
// image's dimensions from its header and tells them ("size-prepared") before it allocates
// the pixels; an image over the limits is stopped there: a size of 0 x 0 makes every
// loader give up without allocating.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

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
std::expected<RgbaImage, std::string> to_rgba(GdkPixbuf* pixbuf) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (alpha ? 4 : 3))
    return std::unexpected(std::string("the image's pixel format is not 8-bit RGB"));
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  if (auto within = check_image_size(image.width, image.height); !within) return std::unexpected(within.error());
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  std::uint8_t* out = image.rgba.data();
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const guint8* in = pixels + stride * y;
    if (alpha) {
      std::memcpy(out, in, std::size_t{image.width} * 4);
      out += std::size_t{image.width} * 4;
      continue;
    }
    for (std::uint32_t x = 0; x < image.width; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 0xff;
    }
  }
  return image;
}

// One decode: the loader, and why the image was refused, if it was.
class BoundedLoader {
 public:
  BoundedLoader() : loader_(gdk_pixbuf_loader_new()) {
    g_signal_connect(loader_, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* loader, int width, int height, gpointer self) {
                       static_cast<BoundedLoader*>(self)->check(loader, width, height);
                     }), this);
    // A loader that allocates without telling the size first is caught here, before the
    // rest of the data is fed.
    g_signal_connect(loader_, "area-prepared", G_CALLBACK(+[](GdkPixbufLoader* loader, gpointer self) {
                       GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
                       if (pixbuf)
                         static_cast<BoundedLoader*>(self)->check(loader, gdk_pixbuf_get_width(pixbuf),
                                                                  gdk_pixbuf_get_height(pixbuf));
                     }), this);
  }
  ~BoundedLoader() {
    if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);
    g_object_unref(loader_);
  }
  BoundedLoader(const BoundedLoader&) = delete;
  BoundedLoader& operator=(const BoundedLoader&) = delete;

  // Feeds more of the image; false once the image is refused or cannot be read.
  bool write(const std::uint8_t* data, std::size_t size) {
    if (refused_ || error_) return false;
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader_, data, size, &error)) error_ = take_message(error, "cannot decode");
    return !refused_ && !error_;
  }

  std::expected<RgbaImage, std::string> finish() {
    GError* error = nullptr;
    const bool closed = gdk_pixbuf_loader_close(loader_, &error);
    closed_ = true;
    if (refused_) {
      if (error) g_error_free(error);
      return std::unexpected(*refused_);
    }
    if (error_) {
      if (error) g_error_free(error);
      return std::unexpected(*error_);
    }
    if (!closed) return std::unexpected(take_message(error, "cannot decode"));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_);
    if (!pixbuf) return std::unexpected(std::string("no image in the data"));
    return to_rgba(pixbuf);
  }

 private:
  void check(GdkPixbufLoader* loader, int width, int height) {
    if (refused_) return;
    auto within = width > 0 && height > 0 ? check_image_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))
                                          : std::expected<void, std::string>(std::unexpected(std::string("the image has no pixels")));
    if (within) return;
    refused_ = within.error();
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  GdkPixbufLoader* loader_;
  bool closed_ = false;
  std::optional<std::string> refused_;
  std::optional<std::string> error_;
};

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes) {
  BoundedLoader loader;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk)
    if (!loader.write(bytes.data() + at, std::min(kChunk, bytes.size() - at))) break;
  auto image = loader.finish();
  if (!image) return std::unexpected("cannot decode the image: " + image.error());
  return image;
}

std::expected<RgbaImage, std::string> decode_image_file(const std::string& path) {
  auto refuse = [&path](const std::string& why) { return std::unexpected("cannot read the image " + path + ": " + why); };
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return refuse("not a regular file");
  // Non-blocking, so that a FIFO put in the file's place after the check cannot hold the
  // open; the descriptor is checked again.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refuse(std::strerror(errno));
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return refuse("not a regular file");
  }
  BoundedLoader loader;
  std::vector<std::uint8_t> buffer(kChunk);
  std::optional<std::string> read_error;
  while (true) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error = std::strerror(errno);
    if (n <= 0 || !loader.write(buffer.data(), static_cast<std::size_t>(n))) break;
  }
  close(fd);
  auto image = loader.finish();
  if (read_error) return refuse(*read_error);
  if (!image) return refuse(image.error());
  return image;
}

}  // namespace shell::platform
