#pragma once

// The order alarm's state and its two commands. The web client arms and disarms the alarm
// with set_alarm_active and makes it sound or fall silent with set_order_alarm; after each
// change apply() brings the worker thread (audio_thread) into line with the two switches.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/util/poison_mutex.h"

namespace nerio {

// What the commands fail with once an earlier holder of the state's lock ended abnormally.
inline constexpr const char* POISONED_LOCK = "poisoned lock: another task failed inside";

// A flag shared by the commands and one worker; it lives until its last holder lets go.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// The two switches and the flags of the running worker. The flags are both set or both
// null; they are set exactly while a worker started from this state has not been told to
// stop, so a set play_flag means that a worker runs.
struct Shared {
  SharedFlag stop_flag;  // the running worker's stop request; false while held here
  SharedFlag play_flag;  // whether the running worker sounds the clip; equals `playing`
  bool active = false;   // armed: the last value given to set_alarm_active
  bool playing = false;  // sounding: the last value given to set_order_alarm
};

// One per application, in the application's managed state.
class AlarmState {
 public:
  shell::PoisonMutex<Shared> shared;
};

// Starts a worker running audio_thread with the two flags and lets it go (nothing ever
// joins it). Throws std::system_error when the platform refuses a new thread.
using WorkerLauncher = std::function<void(SharedFlag stop_flag, SharedFlag play_flag)>;

// The real launcher: an unnamed thread with the default stack size, detached at once.
void start_alarm_worker(SharedFlag stop_flag, SharedFlag play_flag);

// Brings the worker into line with the switches; call only with the state's lock held.
// Fails only when the worker thread cannot be started; `shared` then holds no flags.
std::expected<void, std::string> apply(Shared& shared, const WorkerLauncher& launch);

// The commands. They fail with POISONED_LOCK once an earlier holder of the lock ended
// abnormally, and with a message when the worker thread cannot be started; on any failure
// the state stays as the command found it. Whether the alarm can be heard is not their
// business: they succeed on a machine without audio.
std::expected<void, std::string> set_order_alarm(AlarmState& state, bool playing);
std::expected<void, std::string> set_alarm_active(AlarmState& state, bool active);

// The same with the worker launcher given, for tests.
std::expected<void, std::string> set_order_alarm(AlarmState& state, bool playing,
                                                 const WorkerLauncher& launch);
std::expected<void, std::string> set_alarm_active(AlarmState& state, bool active,
                                                  const WorkerLauncher& launch);

}  // namespace nerio
