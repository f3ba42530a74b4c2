#pragma once

// The seam to the platform's audio output: everything above it (mixing, sinks, the
// worker) is portable. One implementation per platform; this build has SDL2's.

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "desktop/src/sound/audio_source.h"

namespace nerio::audio {

// Fills `out` with interleaved float samples in the device's format. Called on the
// device's own thread, never after the device has been destroyed.
using RenderFn = std::function<void(std::span<float> out)>;

// An open, playing output stream on one device. Destroying it stops the stream and lets
// the device go.
class Device {
 public:
  virtual ~Device() = default;
  virtual Format format() const = 0;
  // The device has gone away (unplugged, server gone): nothing will play on it any more.
  virtual bool lost() const = 0;
};

// Opens the system's default output device in its default format and starts it. When that
// device does not open, the first other output device, in the system's order, that opens
// in its own default format. Fails when none opens.
std::expected<std::unique_ptr<Device>, std::string> open_default_device(RenderFn render);

// `source` converted (resampled, channels mapped) to `format`; returned as it is when it
// already has that format.
std::expected<SourcePtr, std::string> convert(SourcePtr source, Format format);

}  // namespace nerio::audio
