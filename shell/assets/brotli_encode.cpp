#include "shell/assets/brotli_encode.h"

#include <brotli/encode.h>

namespace shell {

std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(std::span<const std::uint8_t> bytes,
                                                                      BrotliSettings settings) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) return std::unexpected("input too large for one Brotli stream");
  std::vector<std::uint8_t> out(size);
  if (BrotliEncoderCompress(settings.quality, settings.window_bits, BROTLI_MODE_GENERIC, bytes.size(),
                            bytes.data(), &size, out.data()) != BROTLI_TRUE) {
    return std::unexpected("Brotli compression failed");
  }
  out.resize(size);
  out.shrink_to_fit();
  return out;
}

}  // namespace shell
