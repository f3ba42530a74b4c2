#include "tests/unit/sound/worker_pace.h"

#include <thread>
#include <utility>

namespace nerio::testing {
namespace {

// A bound only against a hang: a sleep whose frames never come (no output is playing)
// ends after this, and the test's own checks then fail.
constexpr std::chrono::seconds FRAMES_LIMIT{20};

}  // namespace

WorkerPace::WorkerPace(DiskCapture* capture) : state_(std::make_shared<State>()) { state_->capture = capture; }

nerio::WorkerSettings WorkerPace::settings(nerio::WorkerSettings base) const {
  base.sleep = [state = state_](std::chrono::milliseconds d) { sleep(*state, d); };
  base.now = [state = state_] {
    std::lock_guard lock(state->mutex);
    return std::chrono::steady_clock::time_point(state->slept);
  };
  return base;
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
    if (auto found = state.actions.find(static_cast<int>(state.asked.size())); found != state.actions.end()) {
      action = std::move(found->second);
    }
  }
  state.changed.notify_all();
  if (action) action();
  if (!state.capture) {
    std::this_thread::sleep_for(d);
    return;
  }
  const std::size_t from = state.capture->frames_heard();
  (void)state.capture->wait_for_frames(from + frames_of(d), FRAMES_LIMIT);
}

}  // namespace nerio::testing
