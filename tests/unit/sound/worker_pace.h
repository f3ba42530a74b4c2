#pragma once

// The alarm worker's sleeps and clock, for tests that judge its timing by what it did.
//
// Each sleep is one poll or retry, and is counted. With a capture, a sleep lasts the time
// it asks of the output the capture hears: it returns once that many more frames have
// been heard. What a poll covers in the output then does not depend on how a loaded
// machine schedules the worker against the audio driver. Without a capture a sleep is a
// plain sleep. The clock the worker measures its reopen period by is the sum of the
// sleeps asked so far.
//
// Still between polls, the output also stands still while the worker is not sleeping:
// from the end of each sleep to the worker's next look at its clock, and from each asking
// for the clip (decoding it) to the next sleep. Then what the output carries follows the
// worker's polls whatever the worker's own delays. Only for a worker that the pace stops
// itself (stop_at_sleep): an output closing while held would wait for the hold's limit.

#include <atomic>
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
  enum class Output { runs_on, still_between_polls };
  explicit WorkerPace(DiskCapture* capture = nullptr, Output output = Output::runs_on);

  // `base` with this pace's sleep and clock. The settings share this pace's state, so
  // they may outlive it.
  nerio::WorkerSettings settings(nerio::WorkerSettings base = {}) const;

  // Runs `action` on the worker's thread as its sleep number `n` (from 1) begins, before
  // that sleep waits. Set before the worker starts.
  void at_sleep(int n, std::function<void()> action);
  // Sets `stop` as the sleep number `n` begins: the worker's last sleep, if it ends at its
  // next look at the flag.
  void stop_at_sleep(int n, std::shared_ptr<std::atomic<bool>> stop);

  // Sleeps begun so far, and the time each one asked for.
  int sleeps() const;
  std::vector<std::chrono::milliseconds> asked() const;

  // Waits until `n` sleeps have begun; false when they still have not after `limit`.
  bool wait_for_sleeps(int n, std::chrono::milliseconds limit) const;

 private:
  struct State {
    DiskCapture* capture;
    bool still_between_polls;
    int last_sleep = 0;  // 0: none known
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
