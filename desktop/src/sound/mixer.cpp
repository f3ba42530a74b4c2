/*
 * Mixes the sinks' queues for the device. render runs on the device's thread, while attach,
 * append, stop and detach come from the worker. One mutex guards the sink list and every queue.
 * Once closed_ is set, attach fails and append does nothing.
 */
#include "desktop/src/sound/mixer.h"

#include <algorithm>
#include <utility>

namespace nerio::audio {

void Mixer::render(std::span<float> out) {
  // Zeroes the buffer first, so any samples no source fills play as silence.
  std::fill(out.begin(), out.end(), 0.0f);
  std::lock_guard lock(mutex_);
  // The scratch buffer only grows, so render allocates again only when the device asks for a
  // larger buffer.
  if (scratch_.size() < out.size()) scratch_.resize(out.size());
  for (const auto& sink : sinks_) {
    std::size_t filled = 0;
    while (filled < out.size() && !sink->sources.empty()) {
      const std::size_t wanted = out.size() - filled;
      const std::size_t got = sink->sources.front()->read(std::span(scratch_.data(), wanted));
      for (std::size_t i = 0; i < got; ++i) out[filled + i] += scratch_[i];
      filled += got;
      // Pops the source after a short read, and the loop goes on with the next one. For example,
      // if 2048 samples are wanted and the first source gives 500, the next source fills from
      // sample 500.
      if (got < wanted) sink->sources.pop_front();  // that source has ended
    }
  }
}

bool Mixer::attach(const std::shared_ptr<SinkQueue>& queue) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  sinks_.push_back(queue);
  return true;
}

void Mixer::detach(const std::shared_ptr<SinkQueue>& queue) {
  std::deque<SourcePtr> ended;  // freed outside the lock
  {
    std::lock_guard lock(mutex_);
    std::erase(sinks_, queue);
    // Swapping empties the queue while the lock is held, so render never reads a source that is
    // being destroyed.
    ended.swap(queue->sources);
  }
}

void Mixer::append(SinkQueue& queue, SourcePtr source) {
  std::lock_guard lock(mutex_);
  if (!closed_) queue.sources.push_back(std::move(source));
}

bool Mixer::empty(const SinkQueue& queue) const {
  std::lock_guard lock(mutex_);
  return queue.sources.empty();
}

void Mixer::stop(SinkQueue& queue) {
  std::deque<SourcePtr> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(queue.sources);
  }
}

void Mixer::close() {
  std::vector<std::shared_ptr<SinkQueue>> sinks;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    sinks.swap(sinks_);
  }
  // Sinks are stopped after the lock is released, because stop takes the same mutex again.
  for (const auto& sink : sinks) stop(*sink);
}

}  // namespace nerio::audio
