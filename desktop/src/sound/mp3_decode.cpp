/*
 * Decodes a complete MP3 held in memory into interleaved float samples. libmpg123 is loaded
 * through mpg123_api(), and new_handle sets up a decoder for gapless, quiet, float-only output.
 * decode_mp3_pcm then points the handle at a MemoryReader through the read_memory and seek_memory
 * callbacks and reads 64 KiB chunks until the stream reports it is done. The first reported format
 * fixes the Pcm's rate and channel count, and any later, different format fails the whole decode.
 */
#include "desktop/src/sound/mp3_decode.h"

#include "desktop/src/sound/mpg123_api.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace nerio::audio {
namespace {

// libmpg123 reads through these callbacks from a cursor over the caller's bytes, so the
// stream is seekable and its header frame (which carries the gapless trim) is honoured.
struct MemoryReader {
  // Borrowed view of the caller's bytes; it must stay alive for as long as the handle reads from
  // it.
  std::span<const std::uint8_t> bytes;
  // Offset of the next byte to hand out, kept within 0..bytes.size() by both callbacks.
  std::size_t position = 0;
};

// Copies at most the bytes that remain, so a return of 0 once position reaches the end tells the
// decoder the stream is over.
mpg123_ssize_t read_memory(void* handle, void* buffer, size_t count) {
  auto* reader = static_cast<MemoryReader*>(handle);
  // The subtraction cannot go negative because seek_memory never moves position past the end.
  const std::size_t n = std::min(count, reader->bytes.size() - reader->position);
  if (n > 0) std::memcpy(buffer, reader->bytes.data() + reader->position, n);
  reader->position += n;
  return static_cast<mpg123_ssize_t>(n);
}

// Resolves the offset against the start, the cursor or the end. For example, with 100 bytes and
// the cursor at 40, SEEK_CUR -50 aims at -10 and returns -1, while SEEK_END 0 moves to 100.
off_t seek_memory(void* handle, off_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(handle);
  off_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off_t>(reader->position);
  else if (whence == SEEK_END) base = static_cast<off_t>(reader->bytes.size());
  else if (whence != SEEK_SET) return -1;
  const off_t target = base + offset;
  // A target outside 0..size is refused and the cursor stays where it was.
  if (target < 0 || target > static_cast<off_t>(reader->bytes.size())) return -1;
  reader->position = static_cast<std::size_t>(target);
  return target;
}

// Closes the stream before freeing the handle; the api pointer must outlive every handle it
// deletes.
struct HandleDeleter {
  const Mpg123Api* api;
  void operator()(mpg123_handle* handle) const {
    api->close(handle);
    api->delete_handle(handle);
  }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// Builds an error message from the handle's own last error text.
std::string failure(const Mpg123Api& api, const char* what, mpg123_handle* handle) {
  return std::string("mp3: ") + what + ": " + api.strerror(handle);
}

// Returns an owning handle whose output is limited to 32-bit float.
std::expected<Handle, std::string> new_handle(const Mpg123Api& api) {
  int error = MPG123_OK;
  // The handle is wrapped at once, so every early return below still closes and deletes it.
  Handle handle(api.new_handle(nullptr, &error), HandleDeleter{&api});
  // Without a handle there is no handle error text, so the numeric error code is turned into text
  // instead.
  if (!handle) return std::unexpected(std::string("mp3: ") + api.plain_strerror(error));
  mpg123_handle* h = handle.get();
  // format_none clears every allowed output format; the loop below then enables float for mono and
  // stereo only.
  if (api.param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0) != MPG123_OK ||
      api.format_none(h) != MPG123_OK)
    return std::unexpected(failure(api, "setting up the decoder", h));
  // Float output at whatever rate and channel count the stream has.
  const long* rates = nullptr;
  size_t rate_count = 0;
  api.rates(&rates, &rate_count);
  // Each rate the library supports is enabled, so the stream is never resampled to fit a fixed
  // rate.
  for (size_t i = 0; i < rate_count; ++i)
    if (api.format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
      return std::unexpected(failure(api, "choosing the output format", h));
  return handle;
}

}  // namespace

std::expected<Pcm, std::string> decode_mp3_pcm(std::span<const std::uint8_t> bytes) {
  auto loaded = mpg123_api();
  // A library that failed to load fails every decode with the same loader message.
  if (!loaded) return std::unexpected("mp3: " + loaded.error());
  const Mpg123Api& api = **loaded;
  auto handle = new_handle(api);
  if (!handle) return std::unexpected(handle.error());
  mpg123_handle* h = handle->get();

  MemoryReader reader{bytes};
  // No cleanup callback is passed because the reader lives on this stack frame and owns nothing.
  if (api.replace_reader_handle(h, read_memory, seek_memory, nullptr) != MPG123_OK ||
      api.open_handle(h, &reader) != MPG123_OK)
    return std::unexpected(failure(api, "opening the stream", h));

  Pcm pcm;
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    size_t done = 0;
    // done is a byte count; 4096 bytes, for example, become 1024 float samples.
    const int status = api.read(h, buffer.data(), buffer.size(), &done);
    if (status == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      // A zero channel count in pcm.format marks that no format has been seen yet.
      api.getformat(h, &rate, &channels, &encoding);
      const Format format{static_cast<int>(rate), channels};
      if (pcm.format.channels != 0 && pcm.format != format)
        return std::unexpected(std::string("mp3: the stream changes format midway"));
      pcm.format = format;
    } else if (status != MPG123_OK && status != MPG123_DONE) {
      return std::unexpected(failure(api, "decoding", h));
    }
    // Samples are appended even on a NEW_FORMAT or DONE status, so bytes delivered with that
    // status are kept.
    const auto* samples = reinterpret_cast<const float*>(buffer.data());
    pcm.samples.insert(pcm.samples.end(), samples, samples + done / sizeof(float));
    if (status == MPG123_DONE) break;
  }
  // A stream that never reported a format, or that produced no samples, counts as holding no
  // audio.
  if (pcm.format.channels == 0 || pcm.samples.empty())
    return std::unexpected(std::string("mp3: no audio in the stream"));
  return pcm;
}

}  // namespace nerio::audio
