// The alarm's state machine and commands, with a launcher that records the workers it is
// asked to start instead of starting threads.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/src/sound/alarm_state.h"

namespace {

using nerio::AlarmState;
using nerio::POISONED_LOCK;
using nerio::Shared;
using nerio::SharedFlag;

struct Worker {
  SharedFlag stop;
  SharedFlag play;
};

// Records each worker start; can refuse like a platform out of threads, or fail in another
// way that escapes while the lock is held.
struct FakeLauncher {
  // Start records the flags handed over; Refuse throws a std::system_error with
  // resource_unavailable_try_again, as a refused thread start does, and the tests below expect the
  // lock to stay usable after it; Throw raises a plain std::runtime_error, which the tests below
  // expect to poison the lock.
  enum class Mode { Start, Refuse, Throw };
  Mode mode = Mode::Start;
  std::vector<Worker> started;

  // The returned launcher captures this, so the FakeLauncher must outlive every command given it;
  // mode is read at each call, so changing it between commands changes how the next start behaves.
  nerio::WorkerLauncher launcher() {
    return [this](SharedFlag stop, SharedFlag play) {
      if (mode == Mode::Refuse)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      if (mode == Mode::Throw) throw std::runtime_error("something broke");
      // Only reached in Start mode, so started holds successful starts only; a refused or thrown
      // start leaves it unchanged.
      started.push_back({std::move(stop), std::move(play)});
    };
  }
};

// The four states are two independent switches, armed (set_alarm_active) and sounding
// (set_order_alarm); armed() and sounding() below split a state back into them.
enum class State { Idle, Armed, Sounding, ArmedAndSounding };
enum class Command { ActiveTrue, ActiveFalse, PlayingTrue, PlayingFalse };
// What a command is expected to do to the worker: start a new one, only store the running one's
// play flag, set the running one's stop flag, or leave everything alone.
enum class Effect { StartWorker, SetPlayFlag, StopWorker, Nothing };

// Names for SCOPED_TRACE, so a failing row says which state and command it was; "?" is returned
// only for a value outside the enum.
const char* name(State s) {
  switch (s) {
    case State::Idle: return "Idle";
    case State::Armed: return "Armed";
    case State::Sounding: return "Sounding";
    case State::ArmedAndSounding: return "ArmedAndSounding";
  }
  return "?";
}

const char* name(Command c) {
  switch (c) {
    case Command::ActiveTrue: return "set_alarm_active(true)";
    case Command::ActiveFalse: return "set_alarm_active(false)";
    case Command::PlayingTrue: return "set_order_alarm(true)";
    case Command::PlayingFalse: return "set_order_alarm(false)";
  }
  return "?";
}

// Maps a Command to its call, passing the launcher on so that any start goes through the fake; the
// final return is reached only for a value outside the enum.
std::expected<void, std::string> run(AlarmState& state, Command c, const nerio::WorkerLauncher& launch) {
  switch (c) {
    case Command::ActiveTrue: return nerio::set_alarm_active(state, true, launch);
    case Command::ActiveFalse: return nerio::set_alarm_active(state, false, launch);
    case Command::PlayingTrue: return nerio::set_order_alarm(state, true, launch);
    case Command::PlayingFalse: return nerio::set_order_alarm(state, false, launch);
  }
  return {};
}

bool armed(State s) { return s == State::Armed || s == State::ArmedAndSounding; }
bool sounding(State s) { return s == State::Sounding || s == State::ArmedAndSounding; }

// Builds a state from Idle by arming first, then sounding: ArmedAndSounding is reached through
// Armed, so one worker is started and then told to play. A failed ASSERT here returns only from
// reach, and the caller goes on.
void reach(AlarmState& state, State s, const nerio::WorkerLauncher& launch) {
  if (armed(s)) {
    ASSERT_TRUE(nerio::set_alarm_active(state, true, launch));
  }
  if (sounding(s)) {
    ASSERT_TRUE(nerio::set_order_alarm(state, true, launch));
  }
}

// Copies the shared fields out through snapshot, dropping the poisoned bit; the copied flag
// pointers keep the old flags alive and comparable after later commands replace or drop them.
Shared shared_of(const AlarmState& state) { return state.shared.snapshot().value; }

// Every command from every state.
TEST(AlarmState, FollowsTheTransitionTable) {
  using enum State;
  using enum Command;
  using enum Effect;
  // One row for each of the 16 state and command pairs, with the expected end state and effect on
  // the worker; for example Sounding + set_alarm_active(false) stays Sounding with the same
  // worker, since disarming does not silence.
  const struct {
    State from;
    Command command;
    State to;
    Effect effect;
  } table[] = {
      {Idle, ActiveTrue, Armed, StartWorker},
      {Idle, ActiveFalse, Idle, Nothing},
      {Idle, PlayingTrue, Sounding, StartWorker},
      {Idle, PlayingFalse, Idle, Nothing},
      {Armed, ActiveTrue, Armed, SetPlayFlag},
      {Armed, ActiveFalse, Idle, StopWorker},
      {Armed, PlayingTrue, ArmedAndSounding, SetPlayFlag},
      {Armed, PlayingFalse, Armed, SetPlayFlag},
      {Sounding, ActiveTrue, ArmedAndSounding, SetPlayFlag},
      {Sounding, ActiveFalse, Sounding, SetPlayFlag},
      {Sounding, PlayingTrue, Sounding, SetPlayFlag},
      {Sounding, PlayingFalse, Idle, StopWorker},
      {ArmedAndSounding, ActiveTrue, ArmedAndSounding, SetPlayFlag},
      {ArmedAndSounding, ActiveFalse, Sounding, SetPlayFlag},
      {ArmedAndSounding, PlayingTrue, ArmedAndSounding, SetPlayFlag},
      {ArmedAndSounding, PlayingFalse, Armed, SetPlayFlag},
  };
  // Each row starts from a fresh state and fake so that no worker leaks between rows;
  // started_before discounts the start made while reaching the row's from state.
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(name(row.from)) + " + " + name(row.command));
    FakeLauncher workers;
    AlarmState state;
    reach(state, row.from, workers.launcher());
    const Shared before = shared_of(state);
    const std::size_t started_before = workers.started.size();

    ASSERT_TRUE(run(state, row.command, workers.launcher()));

    const Shared after = shared_of(state);
    EXPECT_EQ(after.active, armed(row.to));
    EXPECT_EQ(after.playing, sounding(row.to));
    // The flags are present exactly while the alarm is armed or sounding.
    EXPECT_EQ(after.stop_flag != nullptr, row.to != Idle);
    EXPECT_EQ(after.play_flag != nullptr, row.to != Idle);
    // Only starts made by the command under test count here.
    const std::size_t started = workers.started.size() - started_before;

    switch (row.effect) {
      case StartWorker:
        ASSERT_EQ(started, 1u);
        // The state must hold the very flags handed to the new worker, compared by pointer; stop
        // starts false and play mirrors the sounding switch.
        EXPECT_EQ(after.stop_flag, workers.started.back().stop);
        EXPECT_EQ(after.play_flag, workers.started.back().play);
        EXPECT_FALSE(after.stop_flag->load());
        EXPECT_EQ(after.play_flag->load(), after.playing);
        break;
      case SetPlayFlag:  // the same worker, told the sounding switch
        EXPECT_EQ(started, 0u);
        // Same pointers as before: the running worker is kept and only told through its play flag.
        EXPECT_EQ(after.stop_flag, before.stop_flag);
        EXPECT_EQ(after.play_flag, before.play_flag);
        EXPECT_FALSE(after.stop_flag->load());
        EXPECT_EQ(after.play_flag->load(), after.playing);
        break;
      case StopWorker:
        EXPECT_EQ(started, 0u);
        // before holds the old worker's stop flag, kept alive by the copy; after has no flags
        // since the row ends Idle, so only the copy shows that the worker was told to stop.
        EXPECT_TRUE(before.stop_flag->load());
        break;
      case Nothing:
        EXPECT_EQ(started, 0u);
        break;
    }
  }
}

// A default AlarmState is Idle and unpoisoned, with no flags and so no worker.
TEST(AlarmState, StartsWithNothingSetAndNoWorker) {
  const AlarmState state;
  const auto [shared, poisoned] = state.shared.snapshot();
  EXPECT_FALSE(poisoned);
  EXPECT_FALSE(shared.active);
  EXPECT_FALSE(shared.playing);
  EXPECT_EQ(shared.stop_flag, nullptr);
  EXPECT_EQ(shared.play_flag, nullptr);
}

// Three sounding commands then three arming ones: only the first starts a worker; each later one
// only sets its play flag, which ends true.
TEST(AlarmState, ARepeatedCommandKeepsTheOneWorker) {
  FakeLauncher workers;
  AlarmState state;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(nerio::set_order_alarm(state, true, workers.launcher()));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(nerio::set_alarm_active(state, true, workers.launcher()));
  ASSERT_EQ(workers.started.size(), 1u);
  EXPECT_TRUE(workers.started[0].play->load());
  EXPECT_FALSE(workers.started[0].stop->load());
}

// The web client's test ring before it arms: one worker throughout, left playing silence.
TEST(AlarmState, TestRingThenArmingKeepsOneWorker) {
  // Sounding, then ArmedAndSounding, then Armed: the worker started for the ring is kept, with
  // play false and stop false, so it goes on with silence.
  FakeLauncher workers;
  AlarmState state;
  ASSERT_TRUE(nerio::set_order_alarm(state, true, workers.launcher()));
  ASSERT_TRUE(nerio::set_alarm_active(state, true, workers.launcher()));
  ASSERT_TRUE(nerio::set_order_alarm(state, false, workers.launcher()));
  ASSERT_EQ(workers.started.size(), 1u);
  EXPECT_FALSE(workers.started[0].stop->load());
  EXPECT_FALSE(workers.started[0].play->load());
}

// Disarming does not silence the alarm; only set_order_alarm(false) does.
TEST(AlarmState, DisarmingWhileSoundingKeepsTheClipUntilItIsSilenced) {
  // Armed, ArmedAndSounding, then Sounding keeps the worker playing; only the final
  // set_order_alarm(false) reaches Idle and sets its stop flag.
  FakeLauncher workers;
  AlarmState state;
  ASSERT_TRUE(nerio::set_alarm_active(state, true, workers.launcher()));
  ASSERT_TRUE(nerio::set_order_alarm(state, true, workers.launcher()));
  ASSERT_TRUE(nerio::set_alarm_active(state, false, workers.launcher()));
  ASSERT_EQ(workers.started.size(), 1u);
  EXPECT_TRUE(workers.started[0].play->load());
  EXPECT_FALSE(workers.started[0].stop->load());
  ASSERT_TRUE(nerio::set_order_alarm(state, false, workers.launcher()));
  EXPECT_TRUE(workers.started[0].stop->load());
}

// A worker told to stop is never resumed: re-arming starts a new one with new flags.
TEST(AlarmState, DisarmingAndRearmingStartsASecondWorker) {
  // The first worker's stop flag stays true after rearming: the second start gets a new pair of
  // flags, and the state holds only the second pair.
  FakeLauncher workers;
  AlarmState state;
  ASSERT_TRUE(nerio::set_alarm_active(state, true, workers.launcher()));
  ASSERT_TRUE(nerio::set_alarm_active(state, false, workers.launcher()));
  ASSERT_TRUE(nerio::set_alarm_active(state, true, workers.launcher()));
  ASSERT_EQ(workers.started.size(), 2u);
  EXPECT_TRUE(workers.started[0].stop->load());
  EXPECT_FALSE(workers.started[1].stop->load());
  EXPECT_NE(workers.started[0].stop, workers.started[1].stop);
  EXPECT_NE(workers.started[0].play, workers.started[1].play);
  EXPECT_EQ(shared_of(state).stop_flag, workers.started[1].stop);
}

// The platform refuses a thread: the command fails, the state stays as it was, the lock
// stays usable, and the next command that needs a worker tries again.
TEST(AlarmState, ARefusedThreadFailsTheCommandAndLeavesTheStateAsItWas) {
  // Only the two commands that start a worker from Idle are checked. After the refusal the state
  // is still Idle and unpoisoned, and switching the same fake to Start makes the same command
  // succeed with exactly one recorded start.
  for (const Command command : {Command::ActiveTrue, Command::PlayingTrue}) {
    SCOPED_TRACE(name(command));
    FakeLauncher workers;
    AlarmState state;
    workers.mode = FakeLauncher::Mode::Refuse;
    const auto refused = run(state, command, workers.launcher());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("unable to start the alarm worker: ")) << refused.error();

    const auto [shared, poisoned] = state.shared.snapshot();
    EXPECT_FALSE(poisoned);
    EXPECT_FALSE(shared.active);
    EXPECT_FALSE(shared.playing);
    EXPECT_EQ(shared.stop_flag, nullptr);
    EXPECT_EQ(shared.play_flag, nullptr);

    workers.mode = FakeLauncher::Mode::Start;
    ASSERT_TRUE(run(state, command, workers.launcher()));
    EXPECT_EQ(workers.started.size(), 1u);
    EXPECT_NE(shared_of(state).play_flag, nullptr);
  }
}

// A failure that escapes while the lock is held poisons it: every later command fails
// with the poisoning text and changes nothing.
TEST(AlarmState, AHolderThatFailsInsidePoisonsTheLock) {
  // Throw mode makes set_order_alarm from Idle fail with its own error rather than the poisoning
  // text, and leaves the lock poisoned with playing still false.
  FakeLauncher workers;
  AlarmState state;
  workers.mode = FakeLauncher::Mode::Throw;
  const auto failed = nerio::set_order_alarm(state, true, workers.launcher());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error(), POISONED_LOCK);
  const auto poisoned = state.shared.snapshot();
  EXPECT_TRUE(poisoned.poisoned);
  EXPECT_FALSE(poisoned.value.playing);  // the failed command left the switch as it was

  workers.mode = FakeLauncher::Mode::Start;
  // With the fake back in Start mode, every command still fails and none reaches the launcher, as
  // started stays empty.
  for (const Command command : {Command::ActiveTrue, Command::ActiveFalse, Command::PlayingTrue, Command::PlayingFalse}) {
    SCOPED_TRACE(name(command));
    const auto result = run(state, command, workers.launcher());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "poisoned lock: another task failed inside");
  }
  // The overloads without a launcher argument must fail with POISONED_LOCK as well.
  for (const bool value : {true, false}) {
    EXPECT_EQ(nerio::set_order_alarm(state, value).error(), POISONED_LOCK);
    EXPECT_EQ(nerio::set_alarm_active(state, value).error(), POISONED_LOCK);
  }
  EXPECT_TRUE(workers.started.empty());
  const auto after = state.shared.snapshot();
  EXPECT_FALSE(after.value.active);
  EXPECT_FALSE(after.value.playing);
  EXPECT_EQ(after.value.stop_flag, nullptr);
}

// A holder returning an unexpected value passes its error through and keeps its write (v is 1)
// without poisoning; a holder that throws keeps its write (2), has its message prefixed with
// "failed while holding the lock: ", and poisons the mutex, so the next holder is refused with
// POISONED_LOCK and does not run.
TEST(PoisonMutex, AnErrorValueDoesNotPoisonButAnExceptionDoes) {
  shell::PoisonMutex<int> mutex;
  const auto error = mutex.with_lock(POISONED_LOCK, [](int& v) -> std::expected<int, std::string> {
    v = 1;
    return std::unexpected(std::string("no"));
  });
  EXPECT_EQ(error.error(), "no");
  EXPECT_EQ(mutex.with_lock(POISONED_LOCK, [](int& v) -> std::expected<int, std::string> { return v; }), 1);

  const auto thrown = mutex.with_lock(POISONED_LOCK, [](int& v) -> std::expected<int, std::string> {
    v = 2;
    throw std::runtime_error("boom");
  });
  EXPECT_EQ(thrown.error(), "failed while holding the lock: boom");
  const auto refused = mutex.with_lock(POISONED_LOCK, [](int& v) -> std::expected<int, std::string> { return ++v; });
  EXPECT_EQ(refused.error(), POISONED_LOCK);
  EXPECT_EQ(mutex.snapshot().value, 2);  // the refused holder did not run
}

}  // namespace
