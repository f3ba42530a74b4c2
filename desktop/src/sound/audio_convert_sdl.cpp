// Source conversion over SDL2's audio streams: resampling and channel mapping, float in
// and float out, pulled as the mixer needs samples.

#include <algorithm>
#include <vector>

#include "desktop/src/sound/audio_device.h"
#include "desktop/src/sound/sdl_api.h"

namespace nerio::audio {
namespace {

constexpr std::size_t CHUNK_FRAMES = 1024;

class ConvertedSource final : public Source {
 public:
  ConvertedSource(const SdlApi& sdl, SourcePtr inner, Format format, SDL_AudioStream* stream)
      : sdl_(sdl), inner_(std::move(inner)), format_(format), stream_(stream) {}
  ~ConvertedSource() override { sdl_.free_audio_stream(stream_); }

  Format format() const override { return format_; }

  std::size_t read(std::span<float> out) override {
    const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(format_.channels);
    std::size_t written = 0;
    while (written < out.size()) {
      const auto available = static_cast<std::size_t>(std::max(sdl_.audio_stream_available(stream_), 0));
      if (available >= frame_bytes) {
        const std::size_t room = (out.size() - written) * sizeof(float);
        const std::size_t wanted = std::min(available, room) / frame_bytes * frame_bytes;
        const int got = sdl_.audio_stream_get(stream_, out.data() + written, static_cast<int>(wanted));
        if (got <= 0) break;
        written += static_cast<std::size_t>(got) / sizeof(float);
      } else if (!inner_ended_) {
        pull();
      } else if (!flushed_) {
        sdl_.audio_stream_flush(stream_);  // hand out what the resampler still holds
        flushed_ = true;
      } else {
        break;  // ended
      }
    }
    return written;
  }

 private:
  void pull() {
    const Format from = inner_->format();
    chunk_.resize(CHUNK_FRAMES * static_cast<std::size_t>(from.channels));
    const std::size_t got = inner_->read(chunk_);
    if (got < chunk_.size()) inner_ended_ = true;
    if (got > 0 && sdl_.audio_stream_put(stream_, chunk_.data(), static_cast<int>(got * sizeof(float))) != 0)
      inner_ended_ = true;  // the stream refused the samples: end rather than stall
  }

  const SdlApi& sdl_;
  SourcePtr inner_;
  Format format_;
  SDL_AudioStream* stream_;
  std::vector<float> chunk_;
  bool inner_ended_ = false;
  bool flushed_ = false;
};

}  // namespace

std::expected<SourcePtr, std::string> convert(SourcePtr source, Format format) {
  const Format from = source->format();
  if (from == format) return source;
  for (const Format f : {from, format})
    if (f.channels < 1 || f.channels > 8 || f.sample_rate <= 0)
      return std::unexpected(std::string("audio: unsupported sample format"));
  auto loaded = sdl_api();
  if (!loaded) return std::unexpected("audio: cannot convert a source: " + loaded.error());
  const SdlApi& sdl = **loaded;
  SDL_AudioStream* stream = sdl.new_audio_stream(AUDIO_F32SYS, static_cast<Uint8>(from.channels), from.sample_rate,
                                               AUDIO_F32SYS, static_cast<Uint8>(format.channels), format.sample_rate);
  if (!stream) return std::unexpected(std::string("audio: cannot convert a source: ") + sdl.get_error());
  return std::make_unique<ConvertedSource>(sdl, std::move(source), format, stream);
}

}  // namespace nerio::audio
