// The two commands with real, detached workers.

#include <gtest/gtest.h>

#include <thread>

#include "desktop/src/sound/alarm_clip.h"
#include "desktop/src/sound/alarm_state.h"
#include "desktop/src/sound/mp3_decode.h"
#include "tests/unit/sound/clip_match.h"
#include "tests/unit/sound/disk_capture.h"

namespace {

using namespace std::chrono_literals;
using nerio::AlarmState;
using nerio::testing::Clock;
using nerio::testing::DiskCapture;
using nerio::testing::duration_of;
using nerio::testing::OUTPUT_CHANNELS;

constexpr auto POLL = 120ms;
constexpr auto RETRY = 500ms;
constexpr auto SLACK = 300ms;

// The running worker's flags, watched without keeping them alive: they expire once the
// worker has returned and the state has let go of them.
struct Watch {
  std::weak_ptr<std::atomic<bool>> stop;
  std::weak_ptr<std::atomic<bool>> play;
  bool ended() const { return stop.expired() && play.expired(); }
};

Watch watch(const AlarmState& state) {
  const auto shared = state.shared.snapshot().value;
  return {shared.stop_flag, shared.play_flag};
}

bool ends_within(const Watch& w, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  while (!w.ended()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Disarms and silences the alarm when a test leaves early, and waits for the worker.
struct SilenceOnExit {
  AlarmState& state;
  ~SilenceOnExit() {
    const Watch worker = watch(state);
    (void)nerio::set_order_alarm(state, false);
    (void)nerio::set_alarm_active(state, false);
    (void)ends_within(worker, RETRY + SLACK);
  }
};

TEST(AlarmCommands, SucceedOnAMachineWithoutAudio) {
  nerio::testing::use_audio_driver("no-such-driver");
  AlarmState state;
  const SilenceOnExit silence{state};
  // The web client's arming (with its test ring), an order, and disarming.
  ASSERT_TRUE(nerio::set_order_alarm(state, true));
  const Watch worker = watch(state);
  ASSERT_FALSE(worker.stop.expired());
  ASSERT_TRUE(nerio::set_alarm_active(state, true));
  ASSERT_TRUE(nerio::set_order_alarm(state, false));
  ASSERT_TRUE(nerio::set_order_alarm(state, true));
  ASSERT_TRUE(nerio::set_order_alarm(state, false));
  ASSERT_TRUE(nerio::set_alarm_active(state, false));
  ASSERT_TRUE(nerio::set_alarm_active(state, false));
  EXPECT_TRUE(ends_within(worker, RETRY + SLACK));
}

// Disarming and arming again within one poll interval: a second worker with new flags
// while the first is still ending; the first ends at its next look at its stop flag.
TEST(AlarmCommands, DisarmAndRearmWithinAPollStartsASecondWorker) {
  nerio::testing::use_audio_driver("dummy");
  AlarmState state;
  const SilenceOnExit silence{state};
  ASSERT_TRUE(nerio::set_alarm_active(state, true));
  const Watch first = watch(state);
  std::this_thread::sleep_for(300ms);  // its output is open and it polls
  ASSERT_TRUE(nerio::set_alarm_active(state, false));
  ASSERT_TRUE(nerio::set_alarm_active(state, true));
  const Watch second = watch(state);
  ASSERT_FALSE(second.ended());
  EXPECT_NE(first.stop.lock(), second.stop.lock());
  EXPECT_TRUE(ends_within(first, POLL + SLACK));
  EXPECT_FALSE(second.ended());
  ASSERT_TRUE(nerio::set_alarm_active(state, false));
  // This driver opens one output at a time, so the second worker may still be waiting
  // for the first one's output to close: then it ends within one retry delay.
  EXPECT_TRUE(ends_within(second, RETRY + SLACK));
}

// The test ring: sounding, then armed, then silenced keeps one worker, whose output goes
// on with silence; a repeated set_order_alarm(true) does not restart the clip.
TEST(AlarmCommands, TestRingKeepsOneWorkerAndTheOutputOpen) {
  DiskCapture capture;
  AlarmState state;
  const SilenceOnExit silence{state};
  ASSERT_TRUE(nerio::set_order_alarm(state, true));
  const Watch worker = watch(state);
  ASSERT_TRUE(nerio::set_alarm_active(state, true));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(nerio::set_order_alarm(state, true));  // the same again: nothing to hear
  std::this_thread::sleep_for(1'600ms);
  ASSERT_TRUE(nerio::set_order_alarm(state, false));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(watch(state).stop.lock(), worker.stop.lock()) << "one and the same worker";
  ASSERT_TRUE(nerio::set_alarm_active(state, false));
  ASSERT_TRUE(ends_within(worker, POLL + SLACK));

  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  const auto& out = segments[0];
  const auto pcm = nerio::audio::decode_mp3_pcm(nerio::ALARM_MP3());
  ASSERT_TRUE(pcm);
  const auto clips = nerio::testing::find_clip(out.samples, pcm->samples, OUTPUT_CHANNELS);
  ASSERT_GE(clips.size(), 1u);
  EXPECT_EQ(clips[0].matched, pcm->frames()) << "the first ring plays whole, not restarted";
  const std::size_t heard_until = clips.back().start + clips.back().matched;
  EXPECT_TRUE(nerio::testing::silent(out.samples, heard_until, out.frames(), OUTPUT_CHANNELS));
  EXPECT_GE(duration_of(out.frames() - heard_until), 250ms) << "silence after the ring";
}

}  // namespace
