#pragma once

// The audio operations the alarm worker needs: an output on the default device, sinks
// (playback queues mixed on one output), and sources to append to them. No volume is
// ever set: every sink plays at unity gain.

#include <expected>
#include <memory>
#include <string>

#include "desktop/src/sound/audio_source.h"

namespace nerio::audio {

class Device;
class Mixer;
struct SinkQueue;

// A playback queue on an output: appended sources play one after another, and the sinks
// of one output are mixed. Destroying a sink drops it: it is stopped and detached.
class Sink {
 public:
  Sink(Sink&& other) noexcept;
  Sink& operator=(Sink&& other) noexcept;
  ~Sink();

  // The source plays after those already in the sink, converted to the output's format.
  // Fails only when the source cannot be converted.
  std::expected<void, std::string> append(SourcePtr source);
  // True when no source appended to the sink is still unfinished.
  bool empty() const;
  // Every source in the sink ends at once.
  void stop();

 private:
  friend class Output;
  Sink(std::shared_ptr<Mixer> mixer, std::shared_ptr<SinkQueue> queue);
  void drop();

  std::shared_ptr<Mixer> mixer_;
  std::shared_ptr<SinkQueue> queue_;
};

// An open, playing output stream with the mixer that feeds it.
class Output {
 public:
  Output(Output&&) noexcept;
  Output& operator=(Output&&) noexcept;
  ~Output();  // closes

  Format format() const;
  // A new, empty sink; fails only when the output no longer exists (closed or lost).
  std::expected<Sink, std::string> create_sink();
  // Stops the stream and lets the device go.
  void close();

 private:
  friend std::expected<Output, std::string> open_default_output();
  Output(std::shared_ptr<Mixer> mixer, std::unique_ptr<Device> device);

  std::shared_ptr<Mixer> mixer_;
  std::unique_ptr<Device> device_;
};

std::expected<Output, std::string> open_default_output();

}  // namespace nerio::audio
