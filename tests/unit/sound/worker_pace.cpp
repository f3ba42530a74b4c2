/*
 * Replaces the worker's sleep and clock with ones driven by one shared State. Each sleep is
 * logged, added to the clock and may fire the action set for its number. With a capture, a sleep
 * then lasts until that many more output frames are heard. In still-between-polls mode each sleep
 * holds the output at its end frame, and the worker's next clock reading releases it. Asking for
 * the clip holds the output where it stands, so output advances only while the worker sleeps.
 */
#include "tests/unit/sound/worker_pace.h"

#include <thread>
#include <utility>

#include "desktop/src/sound/alarm_clip.h"

namespace nerio::testing {
namespace {

// A bound only against a hang: a sleep whose frames never come (no output is playing)
// ends after this, and the test's own checks then fail.
constexpr std::chrono::seconds FRAMES_LIMIT{20};

}  // namespace

WorkerPace::WorkerPace(DiskCapture* capture, Output output) : state_(std::make_shared<State>()) {
  state_->capture = capture;
  // Holding the output needs a capture, so this mode stays off without one.
  state_->still_between_polls = capture && output == Output::still_between_polls;
}

nerio::WorkerSettings WorkerPace::settings(nerio::WorkerSettings base) const {
  base.sleep = [state = state_](std::chrono::milliseconds d) { sleep(*state, d); };
  base.now = [state = state_] {
    if (state->still_between_polls) state->capture->release();
    std::lock_guard lock(state->mutex);
    // The clock is the epoch plus every sleep asked so far: after sleeps of 100 and 250 ms it
    // reads epoch + 350 ms.
    return std::chrono::steady_clock::time_point(state->slept);
  };
  if (state_->still_between_polls) {
    // Without a clip in base, the decoded alarm is used, so the hold always wraps a clip call.
    decltype(base.clip) clip = [] { return nerio::ALARM_MP3(); };
    if (base.clip) clip = std::move(base.clip);
    base.clip = [state = state_, clip = std::move(clip)] {
      state->capture->hold_at(state->capture->frames_heard());
      return clip();
    };
  }
  return base;
}

void WorkerPace::stop_at_sleep(int n, std::shared_ptr<std::atomic<bool>> stop) {
  at_sleep(n, [stop = std::move(stop)] { stop->store(true); });
  std::lock_guard lock(state_->mutex);
  state_->last_sleep = n;
}

void WorkerPace::at_sleep(int n, std::function<void()> action) {
  std::lock_guard lock(state_->mutex);
  state_->actions[n] = std::move(action);
}

int WorkerPace::sleeps() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(state_->asked.size());
}

std::vector<std::chrono::milliseconds> WorkerPace::asked() const {
  std::lock_guard lock(state_->mutex);
  return state_->asked;
}

bool WorkerPace::wait_for_sleeps(int n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return static_cast<int>(state_->asked.size()) >= n; });
}

void WorkerPace::sleep(State& state, std::chrono::milliseconds d) {
  std::function<void()> action;
  {
    std::lock_guard lock(state.mutex);
    state.asked.push_back(d);
    state.slept += d;
    // Sleep numbers count from 1: the first sleep makes asked one long and finds the action set
    // for 1.
    if (auto found = state.actions.find(static_cast<int>(state.asked.size())); found != state.actions.end()) {
      action = std::move(found->second);
    }
  }
  state.changed.notify_all();
  // The action runs after the lock is dropped, so it may call this pace's own locking methods.
  if (action) action();
  if (!state.capture) {
    std::this_thread::sleep_for(d);
    return;
  }
  // At 48 kHz, a 100 ms sleep waits for 4800 more frames.
  const std::size_t until = state.capture->frames_heard() + frames_of(d);
  if (state.still_between_polls) state.capture->hold_at(until);
  (void)state.capture->wait_for_frames(until, FRAMES_LIMIT);
  bool last = false;
  {
    std::lock_guard lock(state.mutex);
    last = static_cast<int>(state.asked.size()) == state.last_sleep;
  }
  // The last sleep ends unheld, so the worker's stop and its output closing do not wait out the
  // hold limit.
  if (state.still_between_polls && last) state.capture->release();
}

}  // namespace nerio::testing
