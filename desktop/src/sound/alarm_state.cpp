#include "desktop/src/sound/alarm_state.h"

#include <system_error>
#include <thread>
#include <utility>

#include "desktop/src/sound/audio_thread.h"

namespace nerio {

// The flags carry no other data between threads, so relaxed accesses are enough.
constexpr auto RELAXED = std::memory_order_relaxed;

void start_alarm_worker(SharedFlag stop_flag, SharedFlag play_flag) {
  // The worker's copies of the flags are dropped when audio_thread returns. Nothing may
  // escape a thread's function without ending the process.
  std::thread worker([stop = std::move(stop_flag), play = std::move(play_flag)]() mutable {
    try {
      audio_thread(std::move(stop), std::move(play));
    } catch (...) {
    }
  });
  worker.detach();
}

std::expected<void, std::string> apply(Shared& shared, const WorkerLauncher& launch) {
  const bool wanted = shared.active || shared.playing;

  if (wanted && shared.play_flag) {
    shared.play_flag->store(shared.playing, RELAXED);
    return {};
  }

  if (wanted) {
    auto stop_flag = std::make_shared<std::atomic<bool>>(false);
    auto play_flag = std::make_shared<std::atomic<bool>>(shared.playing);
    try {
      launch(stop_flag, play_flag);
    } catch (const std::system_error& e) {
      // The platform refused a new thread. The flags are not stored, so Shared shows no
      // worker and the next command that arms or sounds the alarm tries again.
      return std::unexpected(std::string("unable to start the alarm worker: ") + e.what());
    }
    shared.stop_flag = std::move(stop_flag);
    shared.play_flag = std::move(play_flag);
    return {};
  }

  if (shared.stop_flag) {
    // Told once, the worker never resumes; it ends at its next look at the flag.
    auto stop_flag = std::exchange(shared.stop_flag, nullptr);
    shared.play_flag = nullptr;
    stop_flag->store(true, RELAXED);
  }
  return {};
}

namespace {

// Stores one switch and applies it. On any failure the switch returns to its former value,
// so a failed command leaves the state as it found it.
//
// A refused worker thread (std::system_error from std::thread) is such a failure: the
// command fails with a message, the lock stays usable and no flag is stored. Only the Idle
// state starts a worker, so the state is Idle again, and the next command that arms or
// sounds the alarm tries again to start one. The web client takes a failed
// set_order_alarm to mean that it should sound the clip in the page itself.
std::expected<void, std::string> store_and_apply(AlarmState& state, bool Shared::*field,
                                                 bool value, const WorkerLauncher& launch) {
  const auto store = [&](Shared& shared) -> std::expected<void, std::string> {
    // Also restores the switch when an exception leaves apply() (the lock is then poisoned).
    struct Restore {
      bool& target;
      bool former;
      bool keep = false;
      ~Restore() {
        if (!keep) target = former;
      }
    } restore{shared.*field, shared.*field};
    shared.*field = value;
    auto applied = apply(shared, launch);
    restore.keep = applied.has_value();
    return applied;
  };
  return state.shared.with_lock(POISONED_LOCK, store);
}

}  // namespace

std::expected<void, std::string> set_order_alarm(AlarmState& state, bool playing,
                                                 const WorkerLauncher& launch) {
  return store_and_apply(state, &Shared::playing, playing, launch);
}

std::expected<void, std::string> set_alarm_active(AlarmState& state, bool active,
                                                  const WorkerLauncher& launch) {
  return store_and_apply(state, &Shared::active, active, launch);
}

std::expected<void, std::string> set_order_alarm(AlarmState& state, bool playing) {
  return set_order_alarm(state, playing, start_alarm_worker);
}

std::expected<void, std::string> set_alarm_active(AlarmState& state, bool active) {
  return set_alarm_active(state, active, start_alarm_worker);
}

}  // namespace nerio
