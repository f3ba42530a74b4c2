#pragma once

// The alarm worker: keeps the default audio output open and busy with silence, loops the
// alarm clip while its play flag is true, and reopens the output every reopen period so
// that a change of the system's default device reaches the alarm.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace nerio {

struct WorkerSettings {
  std::chrono::milliseconds poll_interval{120};
  std::chrono::milliseconds retry_delay{500};   // between attempts to open an output
  std::chrono::milliseconds reopen_period{30'000};
  // The clip's MP3 bytes, asked for each time the clip is decoded (by default ALARM_MP3).
  std::function<std::span<const std::uint8_t>()> clip;
  // Sleeps for the given time (by default this thread sleeps).
  std::function<void(std::chrono::milliseconds)> sleep;
  // The time the reopen period is measured by (by default the steady clock).
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Runs until it sees the stop flag true; reads the flags and never writes them. Reports
// nothing: an output that does not open or a clip that does not decode is retried.
void audio_thread(std::shared_ptr<const std::atomic<bool>> stop_flag,
                  std::shared_ptr<const std::atomic<bool>> play_flag,
                  WorkerSettings settings = {});

}  // namespace nerio
