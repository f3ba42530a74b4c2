#include "desktop/src/sound/mp3_decode.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace nerio::audio {
namespace {

// libmpg123 reads through these callbacks from a cursor over the caller's bytes, so the
// stream is seekable and its header frame (which carries the gapless trim) is honoured.
struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

mpg123_ssize_t read_memory(void* handle, void* buffer, size_t count) {
  auto* reader = static_cast<MemoryReader*>(handle);
  const std::size_t n = std::min(count, reader->bytes.size() - reader->position);
  if (n > 0) std::memcpy(buffer, reader->bytes.data() + reader->position, n);
  reader->position += n;
  return static_cast<mpg123_ssize_t>(n);
}

off_t seek_memory(void* handle, off_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(handle);
  off_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off_t>(reader->position);
  else if (whence == SEEK_END) base = static_cast<off_t>(reader->bytes.size());
  else if (whence != SEEK_SET) return -1;
  const off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(reader->bytes.size())) return -1;
  reader->position = static_cast<std::size_t>(target);
  return target;
}

struct HandleDeleter {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

std::string failure(const char* what, mpg123_handle* handle) {
  return std::string("mp3: ") + what + ": " + mpg123_strerror(handle);
}

std::expected<Handle, std::string> new_handle() {
  // Needed by older libmpg123 releases, once and before any handle.
  static std::once_flag initialised;
  std::call_once(initialised, [] { mpg123_init(); });

  int error = MPG123_OK;
  Handle handle(mpg123_new(nullptr, &error));
  if (!handle) return std::unexpected(std::string("mp3: ") + mpg123_plain_strerror(error));
  mpg123_handle* h = handle.get();
  if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0) != MPG123_OK ||
      mpg123_format_none(h) != MPG123_OK)
    return std::unexpected(failure("setting up the decoder", h));
  // Float output at whatever rate and channel count the stream has.
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i)
    if (mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
      return std::unexpected(failure("choosing the output format", h));
  return handle;
}

}  // namespace

std::expected<Pcm, std::string> decode_mp3_pcm(std::span<const std::uint8_t> bytes) {
  auto handle = new_handle();
  if (!handle) return std::unexpected(handle.error());
  mpg123_handle* h = handle->get();

  MemoryReader reader{bytes};
  if (mpg123_replace_reader_handle(h, read_memory, seek_memory, nullptr) != MPG123_OK ||
      mpg123_open_handle(h, &reader) != MPG123_OK)
    return std::unexpected(failure("opening the stream", h));

  Pcm pcm;
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    size_t done = 0;
    const int status = mpg123_read(h, buffer.data(), buffer.size(), &done);
    if (status == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      mpg123_getformat(h, &rate, &channels, &encoding);
      const Format format{static_cast<int>(rate), channels};
      if (pcm.format.channels != 0 && pcm.format != format)
        return std::unexpected(std::string("mp3: the stream changes format midway"));
      pcm.format = format;
    } else if (status != MPG123_OK && status != MPG123_DONE) {
      return std::unexpected(failure("decoding", h));
    }
    const auto* samples = reinterpret_cast<const float*>(buffer.data());
    pcm.samples.insert(pcm.samples.end(), samples, samples + done / sizeof(float));
    if (status == MPG123_DONE) break;
  }
  if (pcm.format.channels == 0 || pcm.samples.empty())
    return std::unexpected(std::string("mp3: no audio in the stream"));
  return pcm;
}

}  // namespace nerio::audio
