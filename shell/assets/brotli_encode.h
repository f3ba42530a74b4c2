#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace shell {

struct BrotliSettings {
  int quality = 9;
  int window_bits = 22;
};

// Compresses one input after another into complete Brotli streams. The
// encoder's working memory (tens of megabytes at a 22-bit window) is kept
// between inputs: allocating it afresh each time costs more in page faults
// than the compression itself. One compressor per thread.
class BrotliCompressor {
 public:
  explicit BrotliCompressor(BrotliSettings settings = {});
  ~BrotliCompressor();
  BrotliCompressor(const BrotliCompressor&) = delete;
  BrotliCompressor& operator=(const BrotliCompressor&) = delete;

  std::expected<std::vector<std::uint8_t>, std::string> compress(std::span<const std::uint8_t> bytes);

  class BlockCache;

 private:
  BrotliSettings settings_;
  std::unique_ptr<BlockCache> cache_;
};

// One complete Brotli stream of the bytes.
std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(
    std::span<const std::uint8_t> bytes, BrotliSettings settings = {});

}  // namespace shell
