#pragma once

// Mixes the sinks of one output. The device's thread calls render(); the worker appends,
// asks and stops through the sinks. One mutex guards the queues and is held only briefly.

#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "desktop/src/sound/audio_source.h"

namespace nerio::audio {

// The sources of one sink, already in the output's format; guarded by the mixer's mutex.
struct SinkQueue {
  std::deque<SourcePtr> sources;
};

class Mixer {
 public:
  // The output's format, set once by the output before its first sink exists; render()
  // does not read it, so the device may already be pulling.
  void set_format(Format format) { format_ = format; }
  Format format() const { return format_; }

  // Sums every sink's next samples into `out` (silence where there are none).
  void render(std::span<float> out);

  // False once the mixer is closed.
  bool attach(const std::shared_ptr<SinkQueue>& queue);
  void detach(const std::shared_ptr<SinkQueue>& queue);
  void append(SinkQueue& queue, SourcePtr source);
  bool empty(const SinkQueue& queue) const;
  void stop(SinkQueue& queue);
  // Called once the device has stopped pulling: every sink falls silent for good.
  void close();

 private:
  Format format_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::shared_ptr<SinkQueue>> sinks_;
  std::vector<float> scratch_;  // render's buffer, kept between calls
};

}  // namespace nerio::audio
