#pragma once

// Hears what SDL's disk driver plays. The driver writes the mixed output as raw 32-bit
// float samples, in real time, to the file named by SDL_DISKAUDIOFILE; here that file is
// a FIFO read by a thread of our own, so every open period of an output (from opening to
// closing) is kept as a segment of its own, with the time at which it began.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nerio::testing {

using Clock = std::chrono::steady_clock;

// The disk driver's output format (it takes the format it is asked for).
constexpr int OUTPUT_RATE = 48'000;
constexpr int OUTPUT_CHANNELS = 2;

struct Segment {
  Clock::time_point opened;
  std::vector<float> samples;
  std::size_t frames() const { return samples.size() / OUTPUT_CHANNELS; }
};

class DiskCapture {
 public:
  // Points SDL at the disk driver and the FIFO; construct before any output opens.
  DiskCapture();
  ~DiskCapture();
  DiskCapture(const DiskCapture&) = delete;
  DiskCapture& operator=(const DiskCapture&) = delete;

  // Waits until `heard` is true of the segment being written (the latest one), checking as
  // samples arrive; false when it is still not after `limit`. For tests that must act once
  // the output has played something, however slowly a loaded machine plays it.
  bool wait_until(const std::function<bool(const Segment&)>& heard, std::chrono::milliseconds limit);

  // Frames heard so far, over every segment.
  std::size_t frames_heard();
  // Waits until at least `frames` have been heard over every segment; false when they
  // still have not after `limit`.
  bool wait_for_frames(std::size_t frames, std::chrono::milliseconds limit);

  // Holds the output at `frames` heard over every segment: the reader reads no further, so
  // the driver soon waits to write and the output stands still (a pipe of frames and a
  // buffer of the driver's later), until release() or another hold_at(). A hold that keeps
  // the reader still for HOLD_LIMIT gives way: a bound only against a deadlock (an output
  // closing while held waits for the reader).
  void hold_at(std::size_t frames);
  void release();
  static constexpr std::chrono::seconds HOLD_LIMIT{5};

  // The segments so far, without the empty ones. Call once every output has closed.
  std::vector<Segment> finish();

 private:
  void read_loop();
  // How many bytes the reader may read now, at most `most`: waits while a hold is reached.
  std::size_t readable(std::size_t most);

  std::filesystem::path dir_;
  std::filesystem::path fifo_;
  std::mutex mutex_;
  std::condition_variable heard_;
  std::size_t bytes_heard_ = 0;
  std::optional<std::size_t> hold_bytes_;
  std::vector<std::pair<Clock::time_point, std::vector<char>>> segments_;
  std::atomic<bool> done_{false};
  std::atomic<bool> exited_{false};
  std::atomic<bool> abandoned_{false};
  std::thread reader_;
  bool finished_ = false;
};

// Sets SDL_AUDIODRIVER for the outputs opened from now on.
void use_audio_driver(const char* name);

// Milliseconds of output as frames, and back.
constexpr std::size_t frames_of(std::chrono::milliseconds ms) {
  return static_cast<std::size_t>(ms.count()) * OUTPUT_RATE / 1000;
}
constexpr std::chrono::milliseconds duration_of(std::size_t frames) {
  return std::chrono::milliseconds(frames * 1000 / OUTPUT_RATE);
}

}  // namespace nerio::testing
