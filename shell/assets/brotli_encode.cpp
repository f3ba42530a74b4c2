/*
 * Compresses byte spans into one complete Brotli stream, sending the encoder's allocations through
 * a BlockCache that each BrotliCompressor owns. Freed blocks are kept, up to 512 MiB in all, and
 * handed back to later encoders of the same compressor when they fit, so repeated compress() calls
 * reuse memory. Each block carries a header with its size just before the pointer the encoder
 * sees. brotli_compress builds a fresh compressor for each call, so its cache lasts only for that
 * call.
 */
#include "shell/assets/brotli_encode.h"

#include <brotli/encode.h>

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace shell {

// Keeps freed blocks for reuse by the next encoder of the same thread.
class BrotliCompressor::BlockCache {
 public:
  BlockCache() = default;
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  // Kept blocks are freed at their header address, which is the pointer malloc returned.
  ~BlockCache() {
    for (Header* h : free_) std::free(h);
  }

  void* allocate(std::size_t size) {
    // Best fit among the kept blocks, wasting at most half of the block.
    std::size_t best = free_.size();
    for (std::size_t i = 0; i < free_.size(); ++i) {
      const std::size_t have = free_[i]->size;
      // For example, a 100-byte request fits a kept 150-byte block but not a 250-byte one, since
      // half of 250 is 125, which is more than 100; among the blocks that fit, the smallest wins.
      if (have >= size && have / 2 <= size && (best == free_.size() || have < free_[best]->size)) best = i;
    }
    Header* h = nullptr;
    if (best != free_.size()) {
      h = free_[best];
      // A swap-remove: the last kept block moves into the emptied slot, so the order of kept
      // blocks is not preserved.
      free_[best] = free_.back();
      free_.pop_back();
      // cached_ counts only blocks waiting for reuse, not blocks in use.
      cached_ -= h->size;
    } else {
      // Refuses sizes for which adding the header would wrap.
      if (size > std::numeric_limits<std::size_t>::max() - sizeof(Header)) return nullptr;
      h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
      if (h == nullptr) return nullptr;
      h->size = size;
    }
    // The caller's memory starts right after the header; because Header is aligned to max_align_t,
    // h + 1 keeps malloc's alignment.
    return h + 1;
  }

  void release(void* p) {
    if (p == nullptr) return;
    // Steps back over the header that allocate placed, so p must come from allocate.
    Header* h = static_cast<Header*>(p) - 1;
    // A block that would push the kept total past max_cached goes back to the system instead of
    // being kept.
    if (cached_ + h->size > max_cached) {
      std::free(h);
      return;
    }
    cached_ += h->size;
    free_.push_back(h);
  }

 private:
  struct alignas(std::max_align_t) Header {
    std::size_t size;
  };
  static constexpr std::size_t max_cached = std::size_t{512} << 20;
  std::vector<Header*> free_;
  std::size_t cached_ = 0;
};

namespace {

// Adapters with the signatures of Brotli's allocator callbacks; opaque carries the compressor's
// BlockCache.
void* cache_alloc(void* opaque, std::size_t size) {
  return static_cast<BrotliCompressor::BlockCache*>(opaque)->allocate(size);
}
void cache_free(void* opaque, void* p) { static_cast<BrotliCompressor::BlockCache*>(opaque)->release(p); }

struct EncoderDeleter {
  void operator()(BrotliEncoderState* s) const { BrotliEncoderDestroyInstance(s); }
};

}  // namespace

BrotliCompressor::BrotliCompressor(BrotliSettings settings)
    : settings_(settings), cache_(std::make_unique<BlockCache>()) {}

// Defined here, where BlockCache is a complete type, so the unique_ptr can destroy it.
BrotliCompressor::~BrotliCompressor() = default;

std::expected<std::vector<std::uint8_t>, std::string> BrotliCompressor::compress(
    std::span<const std::uint8_t> bytes) {
  const std::unique_ptr<BrotliEncoderState, EncoderDeleter> encoder{
      BrotliEncoderCreateInstance(cache_alloc, cache_free, cache_.get())};
  if (!encoder) return std::unexpected("cannot create a Brotli encoder");
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(settings_.quality));
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(settings_.window_bits));
  // The size hint is a 32-bit parameter, so it is set only when the length fits.
  if (bytes.size() <= std::numeric_limits<std::uint32_t>::max()) {
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT, static_cast<std::uint32_t>(bytes.size()));
  }

  // The output is sized to the encoder's worst-case bound plus 16 bytes, so a single buffer
  // normally holds the whole stream.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  const std::uint8_t* next_in = bytes.data();
  std::size_t avail_in = bytes.size();
  std::uint8_t* next_out = out.data();
  std::size_t avail_out = out.size();
  while (!BrotliEncoderIsFinished(encoder.get())) {
    if (avail_out == 0) {  // never expected with the bound above, but stay correct
      // Doubling keeps the bytes already written, and next_out is re-pointed into the moved
      // storage.
      const std::size_t used = out.size();
      out.resize(used * 2);
      next_out = out.data() + used;
      avail_out = out.size() - used;
    }
    // Every call passes FINISH, so the encoder takes all the input and then writes the end of the
    // stream; the loop stops when the encoder reports it is finished.
    if (!BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &avail_in, &next_in, &avail_out,
                                     &next_out, nullptr)) {
      return std::unexpected("Brotli compression failed");
    }
  }
  // Trims the vector to the bytes actually written and gives back the spare capacity.
  out.resize(static_cast<std::size_t>(next_out - out.data()));
  out.shrink_to_fit();
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(std::span<const std::uint8_t> bytes,
                                                                      BrotliSettings settings) {
  // A temporary compressor, so nothing cached outlives this call.
  return BrotliCompressor(settings).compress(bytes);
}

}  // namespace shell
