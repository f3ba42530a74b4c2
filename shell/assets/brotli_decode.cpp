/*
 * Decompresses one Brotli stream with the library's streaming decoder into either a byte vector or
 * a string. Input goes in 4,096-byte slices and output drains through a 4,096-byte buffer. The
 * result counts only when the decoder reports the end of the stream exactly as the last input byte
 * is used.
 */
#include "shell/assets/brotli_decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace shell {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

constexpr std::size_t chunk_size = 4096;

template <class Bytes>
std::optional<Bytes> decompress_into(std::span<const std::uint8_t> stored) {
  // Null arguments select the library's default allocation; if the decoder cannot be created, the
  // result is nothing.
  const Decoder decoder{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
  if (!decoder) return std::nullopt;

  Bytes out;
  // Reserving the compressed size is only a starting guess, and the output may grow past it.
  out.reserve(stored.size());
  std::array<std::uint8_t, chunk_size> buffer;

  // Input goes in at most 4,096 bytes at a time, output comes out through a
  // 4,096-byte buffer.
  std::size_t fed = 0;
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = 0;
  for (;;) {
    // A new slice is taken only once the decoder has used up the previous one, so no leftover
    // input is skipped.
    if (avail_in == 0 && fed < stored.size()) {
      next_in = stored.data() + fed;
      avail_in = std::min(chunk_size, stored.size() - fed);
      fed += avail_in;
    }
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // What the decoder wrote this round is appended before the result is examined, even when that
    // round fails.
    out.insert(out.end(), buffer.data(), next_out);

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The stream ended: anything after it means the value is not one stream.
        if (avail_in != 0 || fed != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // For example, a 5,000-byte stream is fed as 4,096 and then 904 bytes; if the decoder
        // still wants input after both, the stream was cut short.
        if (avail_in == 0 && fed == stored.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The buffer filled up, so the loop runs again with a fresh buffer from the same input
        // position.
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  return decompress_into<std::vector<std::uint8_t>>(stored);
}

std::optional<std::string> brotli_decompress_text(std::span<const std::uint8_t> stored) {
  return decompress_into<std::string>(stored);
}

}  // namespace shell
