// The two commands with real, detached workers.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "desktop/src/sound/alarm_clip.h"
#include "desktop/src/sound/alarm_state.h"
#include "desktop/src/sound/mp3_decode.h"
#include "tests/unit/sound/clip_match.h"
#include "tests/unit/sound/disk_capture.h"
#include "tests/unit/sound/worker_pace.h"

namespace {

using namespace std::chrono_literals;
using nerio::AlarmState;
using nerio::testing::Clock;
using nerio::testing::DiskCapture;
using nerio::testing::duration_of;
using nerio::testing::OUTPUT_CHANNELS;
using nerio::testing::WorkerPace;

constexpr auto POLL = 120ms;
// A bound only against a hang: how soon a worker sees its stop request is judged by the
// sleeps it began after it (at most one), never by the wall clock.
constexpr auto HANG_LIMIT = 20s;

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

// Starts each worker on a thread like the real launcher does, with a pace of its own so
// that the test can count its sleeps; joins them when it goes.
class PacedLauncher {
 public:
  explicit PacedLauncher(DiskCapture* capture = nullptr) : capture_(capture) {}
  ~PacedLauncher() {
    for (auto& t : threads_) t.join();
  }
  nerio::WorkerLauncher launcher() {
    return [this](nerio::SharedFlag stop, nerio::SharedFlag play) {
      paces_.emplace_back(capture_);
      threads_.emplace_back([stop = std::move(stop), play = std::move(play),
                             settings = paces_.back().settings()]() mutable {
        nerio::audio_thread(std::move(stop), std::move(play), std::move(settings));
      });
    };
  }
  // The paces of the workers started so far, in order.
  const std::vector<WorkerPace>& paces() const { return paces_; }

 private:
  DiskCapture* capture_;
  std::vector<WorkerPace> paces_;
  std::vector<std::thread> threads_;
};

// Disarms and silences the alarm when a test leaves early, and waits for the worker.
struct SilenceOnExit {
  AlarmState& state;
  ~SilenceOnExit() {
    const Watch worker = watch(state);
    (void)nerio::set_order_alarm(state, false);
    (void)nerio::set_alarm_active(state, false);
    (void)ends_within(worker, HANG_LIMIT);
  }
};

// With the real launcher: its detached worker ends once disarmed.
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
  EXPECT_TRUE(ends_within(worker, HANG_LIMIT));
}

// Disarming and arming again within one poll interval: a second worker with new flags
// while the first is still ending; the first ends at its next look at its stop flag.
TEST(AlarmCommands, DisarmAndRearmWithinAPollStartsASecondWorker) {
  nerio::testing::use_audio_driver("dummy");
  PacedLauncher workers;
  AlarmState state;
  const SilenceOnExit silence{state};
  ASSERT_TRUE(nerio::set_alarm_active(state, true, workers.launcher()));
  const Watch first = watch(state);
  ASSERT_TRUE(workers.paces()[0].wait_for_sleeps(1, HANG_LIMIT));
  ASSERT_EQ(workers.paces()[0].asked()[0], POLL) << "its output is open and it polls";
  ASSERT_TRUE(nerio::set_alarm_active(state, false, workers.launcher()));
  const int first_sleeps = workers.paces()[0].sleeps();
  ASSERT_TRUE(nerio::set_alarm_active(state, true, workers.launcher()));
  const Watch second = watch(state);
  ASSERT_FALSE(second.ended());
  ASSERT_EQ(workers.paces().size(), 2u);
  EXPECT_NE(first.stop.lock(), second.stop.lock());
  EXPECT_TRUE(ends_within(first, HANG_LIMIT));
  EXPECT_LE(workers.paces()[0].sleeps(), first_sleeps + 1) << "the first ends at its next look at its stop flag";
  EXPECT_FALSE(second.ended());
  // This driver opens one output at a time, so the second worker may have been waiting
  // for the first one's output to close, in retry delays: it too ends at its next look.
  ASSERT_TRUE(nerio::set_alarm_active(state, false, workers.launcher()));
  const int second_sleeps = workers.paces()[1].sleeps();
  EXPECT_TRUE(ends_within(second, HANG_LIMIT));
  EXPECT_LE(workers.paces()[1].sleeps(), second_sleeps + 1);
}

// The test ring: sounding, then armed, then silenced keeps one worker, whose output goes
// on with silence; a repeated set_order_alarm(true) does not restart the clip. The steps
// follow the worker's polls, which last output time (WorkerPace).
TEST(AlarmCommands, TestRingKeepsOneWorkerAndTheOutputOpen) {
  DiskCapture capture;
  PacedLauncher workers(&capture);
  AlarmState state;
  const SilenceOnExit silence{state};
  ASSERT_TRUE(nerio::set_order_alarm(state, true, workers.launcher()));
  const Watch worker = watch(state);
  ASSERT_TRUE(nerio::set_alarm_active(state, true, workers.launcher()));
  ASSERT_EQ(workers.paces().size(), 1u);
  const WorkerPace pace = workers.paces()[0];  // shares the worker's pace
  ASSERT_TRUE(pace.wait_for_sleeps(3, HANG_LIMIT));
  ASSERT_TRUE(nerio::set_order_alarm(state, true, workers.launcher()));  // the same again: nothing to hear
  ASSERT_TRUE(pace.wait_for_sleeps(16, HANG_LIMIT));  // 1.9 s of output: the 1.25 s ring is over
  ASSERT_TRUE(nerio::set_order_alarm(state, false, workers.launcher()));
  // Three whole polls after the one that silences the clip.
  ASSERT_TRUE(pace.wait_for_sleeps(pace.sleeps() + 5, HANG_LIMIT));
  EXPECT_EQ(watch(state).stop.lock(), worker.stop.lock()) << "one and the same worker";
  EXPECT_EQ(workers.paces().size(), 1u);
  ASSERT_TRUE(nerio::set_alarm_active(state, false, workers.launcher()));
  const int sleeps = pace.sleeps();
  ASSERT_TRUE(ends_within(worker, HANG_LIMIT));
  EXPECT_LE(pace.sleeps(), sleeps + 1) << "the worker ends at its next look at its stop flag";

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
