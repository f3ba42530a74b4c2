// Source conversion over SDL2's audio streams: resampling and channel mapping, float in
// and float out, pulled as the mixer needs samples.

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "desktop/src/sound/audio_device.h"

namespace nerio::audio {
namespace {

constexpr std::size_t CHUNK_FRAMES = 1024;

class ConvertedSource final : public Source {
 public:
  ConvertedSource(SourcePtr inner, Format format, SDL_AudioStream* stream)
      : inner_(std::move(inner)), format_(format), stream_(stream) {}
  ~ConvertedSource() override { SDL_FreeAudioStream(stream_); }

  Format format() const override { return format_; }

  std::size_t read(std::span<float> out) override {
    const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(format_.channels);
    std::size_t written = 0;
    while (written < out.size()) {
      const auto available = static_cast<std::size_t>(std::max(SDL_AudioStreamAvailable(stream_), 0));
      if (available >= frame_bytes) {
        const std::size_t room = (out.size() - written) * sizeof(float);
        const std::size_t wanted = std::min(available, room) / frame_bytes * frame_bytes;
        const int got = SDL_AudioStreamGet(stream_, out.data() + written, static_cast<int>(wanted));
        if (got <= 0) break;
        written += static_cast<std::size_t>(got) / sizeof(float);
      } else if (!inner_ended_) {
        pull();
      } else if (!flushed_) {
        SDL_AudioStreamFlush(stream_);  // hand out what the resampler still holds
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
    if (got > 0 && SDL_AudioStreamPut(stream_, chunk_.data(), static_cast<int>(got * sizeof(float))) != 0)
      inner_ended_ = true;  // the stream refused the samples: end rather than stall
  }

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
  SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(from.channels), from.sample_rate,
                                               AUDIO_F32SYS, static_cast<Uint8>(format.channels), format.sample_rate);
  if (!stream) return std::unexpected(std::string("audio: cannot convert a source: ") + SDL_GetError());
  return std::make_unique<ConvertedSource>(std::move(source), format, stream);
}

}  // namespace nerio::audio
