#pragma once

// Sources: what a sink plays. Every source yields interleaved 32-bit float samples in a
// format of its own; a sink converts it to its output's format when it is appended.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nerio::audio {

struct Format {
  int sample_rate = 0;
  int channels = 0;
  bool operator==(const Format&) const = default;
};

class Source {
 public:
  virtual ~Source() = default;
  virtual Format format() const = 0;
  // Fills `out` (whole frames) and returns the number of samples written. Fewer than
  // out.size() means that the source has ended.
  virtual std::size_t read(std::span<float> out) = 0;
};

using SourcePtr = std::unique_ptr<Source>;

// Decoded samples held in memory.
struct Pcm {
  Format format;
  std::vector<float> samples;  // interleaved
  std::size_t frames() const { return format.channels ? samples.size() / format.channels : 0; }
};

// Plays the samples once.
SourcePtr pcm_source(Pcm pcm);

// An endless source of zero samples.
SourcePtr silence(int channels, int sample_rate);

// A source decoded from MP3 bytes in memory; each call decodes anew.
std::expected<SourcePtr, std::string> decode_mp3(std::span<const std::uint8_t> bytes);

}  // namespace nerio::audio
