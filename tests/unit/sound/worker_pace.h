#pragma once

// The alarm worker's sleeps and clock, for tests that judge its timing by what it did.
//
// Each sleep is one poll or retry, and is counted. With a capture, a sleep lasts the time
// it asks of the output the capture hears: it returns once that many more frames have
// been heard. What a poll covers in the output then does not depend on how a loaded
// machine schedules the worker against the audio driver. Without a capture a sleep is a
// plain sleep. The clock the worker measures its reopen period by is the sum of the
// sleeps asked so far.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/src/sound/audio_thread.h"
#include "tests/unit/sound/disk_capture.h"

namespace nerio::testing {

class WorkerPace {
 public:
  explicit WorkerPace(DiskCapture* capture = nullptr);

  // `base` with this pace's sleep and clock. The settings share this pace's state, so
  // they may outlive it.
  nerio::WorkerSettings settings(nerio::WorkerSettings base = {}) const;

  // Runs `action` on the worker's thread as its sleep number `n` (from 1) begins, before
  // that sleep waits. Set before the worker starts.
  void at_sleep(int n, std::function<void()> action);

  // Sleeps begun so far, and the time each one asked for.
  int sleeps() const;
  std::vector<std::chrono::milliseconds> asked() const;

  // Waits until `n` sleeps have begun; false when they still have not after `limit`.
  bool wait_for_sleeps(int n, std::chrono::milliseconds limit) const;

 private:
  struct State {
    DiskCapture* capture;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::chrono::milliseconds> asked;
    std::map<int, std::function<void()>> actions;
    std::chrono::milliseconds slept{0};
  };
  static void sleep(State& state, std::chrono::milliseconds d);

  std::shared_ptr<State> state_;
};

}  // namespace nerio::testing
