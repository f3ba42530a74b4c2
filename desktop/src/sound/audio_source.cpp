/*
 * Two in-memory sources. PcmSource plays decoded samples once, and Silence gives zeros without
 * end. decode_mp3 decodes the whole clip into a Pcm before wrapping it.
 */
#include "desktop/src/sound/audio_source.h"

#include <algorithm>
#include <utility>

#include "desktop/src/sound/mp3_decode.h"

namespace nerio::audio {
namespace {

class PcmSource final : public Source {
 public:
  explicit PcmSource(Pcm pcm) : pcm_(std::move(pcm)) {}
  Format format() const override { return pcm_.format; }
  std::size_t read(std::span<float> out) override {
    // Takes the smaller of the room and the remaining samples. With 10 left and 16 wanted it
    // returns 10, fewer than asked, which marks the end. Every later read returns 0.
    const std::size_t n = std::min(out.size(), pcm_.samples.size() - position_);
    std::copy_n(pcm_.samples.begin() + static_cast<std::ptrdiff_t>(position_), n, out.begin());
    position_ += n;
    return n;
  }

 private:
  Pcm pcm_;
  std::size_t position_ = 0;
};

class Silence final : public Source {
 public:
  explicit Silence(Format format) : format_(format) {}
  Format format() const override { return format_; }
  // Never returns fewer than asked, so this source never ends; only a stop or a detach removes it.
  std::size_t read(std::span<float> out) override {
    std::fill(out.begin(), out.end(), 0.0f);
    return out.size();
  }

 private:
  Format format_;
};

}  // namespace

SourcePtr pcm_source(Pcm pcm) { return std::make_unique<PcmSource>(std::move(pcm)); }

SourcePtr silence(int channels, int sample_rate) {
  // Format lists the rate first, the reverse of this function's parameter order.
  return std::make_unique<Silence>(Format{sample_rate, channels});
}

std::expected<SourcePtr, std::string> decode_mp3(std::span<const std::uint8_t> bytes) {
  auto pcm = decode_mp3_pcm(bytes);
  if (!pcm) return std::unexpected(pcm.error());
  return pcm_source(std::move(*pcm));
}

}  // namespace nerio::audio
