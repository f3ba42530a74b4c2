// The alarm worker, heard through SDL's disk driver.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "desktop/src/sound/alarm_clip.h"
#include "desktop/src/sound/audio_thread.h"
#include "desktop/src/sound/mp3_decode.h"
#include "tests/unit/sound/clip_match.h"
#include "tests/unit/sound/disk_capture.h"

namespace {

using namespace std::chrono_literals;
using nerio::testing::Clock;
using nerio::testing::DiskCapture;
using nerio::testing::duration_of;
using nerio::testing::find_clip;
using nerio::testing::frames_of;
using nerio::testing::OUTPUT_CHANNELS;
using nerio::testing::Segment;
using nerio::testing::silent;

constexpr auto POLL = 120ms;
constexpr auto RETRY = 500ms;
// Allowance for scheduling, decoding and the driver's buffering on a busy machine.
constexpr auto SLACK = 300ms;

// The clip as the output carries it: the output has the clip's own rate and channels.
const std::vector<float>& clip_samples() {
  static const std::vector<float> samples = [] {
    auto pcm = nerio::audio::decode_mp3_pcm(nerio::ALARM_MP3());
    return pcm ? pcm->samples : std::vector<float>{};
  }();
  return samples;
}
std::size_t clip_frames() { return clip_samples().size() / OUTPUT_CHANNELS; }

std::vector<nerio::testing::Occurrence> clips_in(const Segment& s) {
  return find_clip(s.samples, clip_samples(), OUTPUT_CHANNELS);
}

// One worker on a thread of the test's own, so that the test can wait for its end.
class WorkerRun {
 public:
  explicit WorkerRun(bool playing, nerio::WorkerSettings settings = {}, bool stopped = false)
      : stop(std::make_shared<std::atomic<bool>>(stopped)), play(std::make_shared<std::atomic<bool>>(playing)) {
    thread_ = std::thread([this, settings = std::move(settings)]() mutable {
      nerio::audio_thread(stop, play, std::move(settings));
      ended_at_ = Clock::now();
    });
  }
  ~WorkerRun() {
    if (thread_.joinable()) stop_and_wait();
  }

  // Asks the worker to stop and returns how long it took to end.
  Clock::duration stop_and_wait() {
    const auto asked = Clock::now();
    stop->store(true);
    thread_.join();
    return ended_at_ - asked;
  }

  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> play;

 private:
  std::thread thread_;
  Clock::time_point ended_at_;
};

TEST(AlarmWorker, ReferenceClipIsTheDecodedAlarm) { ASSERT_EQ(clip_frames(), 60'000u); }

// Play flag true as the output opens: the clip sounds in the first pass and repeats with
// at most a poll interval of silence between; toggling the flag within a pass changes
// nothing; a stop ends the worker within a poll interval.
TEST(AlarmWorker, LoopsTheClipWithAtMostAPollOfSilenceBetween) {
  // What the worker does, in order: "clip" for a decoding, "sleep" for a pause.
  std::mutex mutex;
  std::vector<std::string> steps;
  nerio::WorkerSettings settings;
  settings.clip = [&] {
    std::lock_guard lock(mutex);
    steps.push_back("clip");
    return nerio::ALARM_MP3();
  };
  settings.sleep = [&](std::chrono::milliseconds d) {
    {
      std::lock_guard lock(mutex);
      steps.push_back("sleep");
    }
    std::this_thread::sleep_for(d);
  };
  DiskCapture capture;
  WorkerRun worker(true, std::move(settings));
  std::this_thread::sleep_for(600ms);
  worker.play->store(false);  // cleared and set again at once: the clip plays on
  worker.play->store(true);
  std::this_thread::sleep_for(2'800ms);
  EXPECT_LE(worker.stop_and_wait(), POLL + SLACK);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "clip") << "the first pass runs at once";

  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  const Segment& out = segments[0];
  const auto clips = clips_in(out);
  ASSERT_GE(clips.size(), 2u);
  EXPECT_LE(duration_of(clips[0].start), POLL + SLACK);
  std::size_t heard_until = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    SCOPED_TRACE("repetition " + std::to_string(i));
    const bool last = i + 1 == clips.size();
    if (!last) {
      EXPECT_EQ(clips[i].matched, clip_frames()) << "every repetition but the last is whole";
    }
    EXPECT_TRUE(silent(out.samples, heard_until, clips[i].start, OUTPUT_CHANNELS));
    if (i > 0) {
      EXPECT_LE(duration_of(clips[i].start - heard_until), POLL + SLACK);
    }
    heard_until = clips[i].start + clips[i].matched;
  }
  EXPECT_TRUE(silent(out.samples, heard_until, out.frames(), OUTPUT_CHANNELS));
}

// Clearing the play flag cuts the clip within a poll interval; the same output goes on
// with silence.
TEST(AlarmWorker, ClearingThePlayFlagCutsTheClipAndSilenceGoesOn) {
  DiskCapture capture;
  WorkerRun worker(true);
  std::this_thread::sleep_for(500ms);
  const auto cleared = Clock::now();
  worker.play->store(false);
  std::this_thread::sleep_for(700ms);
  EXPECT_LE(worker.stop_and_wait(), POLL + SLACK);

  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  const Segment& out = segments[0];
  const auto clips = clips_in(out);
  ASSERT_EQ(clips.size(), 1u);
  const std::size_t cut = clips[0].start + clips[0].matched;
  EXPECT_LT(clips[0].matched, clip_frames());
  const auto cleared_in_stream = std::chrono::duration_cast<std::chrono::milliseconds>(cleared - out.opened);
  EXPECT_LE(duration_of(cut), cleared_in_stream + POLL + SLACK);
  EXPECT_TRUE(silent(out.samples, cut, out.frames(), OUTPUT_CHANNELS));
  EXPECT_GE(duration_of(out.frames() - cut), 400ms) << "silence goes on on the same output";
}

TEST(AlarmWorker, ArmedAndQuietKeepsSilenceFlowing) {
  DiskCapture capture;
  WorkerRun worker(false);
  std::this_thread::sleep_for(800ms);
  EXPECT_LE(worker.stop_and_wait(), POLL + SLACK);

  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_GE(duration_of(segments[0].frames()), 600ms);
  EXPECT_TRUE(silent(segments[0].samples, 0, segments[0].frames(), OUTPUT_CHANNELS));
}

TEST(AlarmWorker, StoppedOnEntryReturnsWithoutOpeningAnything) {
  DiskCapture capture;
  std::atomic<int> sleeps{0};
  nerio::WorkerSettings settings;
  settings.sleep = [&](std::chrono::milliseconds) { ++sleeps; };
  const auto started = Clock::now();
  nerio::audio_thread(std::make_shared<std::atomic<bool>>(true), std::make_shared<std::atomic<bool>>(true),
                      std::move(settings));
  EXPECT_LE(Clock::now() - started, 50ms);
  EXPECT_EQ(sleeps, 0);
  EXPECT_TRUE(capture.finish().empty());
}

// Each reopening cuts the clip and starts it again from its beginning on the new output.
TEST(AlarmWorker, AReopenRestartsTheClipFromItsBeginning) {
  std::atomic<int> decoded{0};
  nerio::WorkerSettings settings;
  settings.reopen_period = 500ms;
  settings.clip = [&] {
    ++decoded;
    return nerio::ALARM_MP3();
  };
  DiskCapture capture;
  WorkerRun worker(true, std::move(settings));
  std::this_thread::sleep_for(1'800ms);
  worker.stop_and_wait();

  // A reopened output can be joined to the one before in the capture, so the open
  // periods are told apart by the clip: each period plays it from its beginning once.
  Segment all;
  for (const auto& s : capture.finish()) all.samples.insert(all.samples.end(), s.samples.begin(), s.samples.end());
  const auto clips = clips_in(all);
  ASSERT_GE(clips.size(), 3u);
  EXPECT_EQ(decoded, static_cast<int>(clips.size())) << "one decoding per open period";
  EXPECT_LE(duration_of(clips[0].start), SLACK);
  for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
    SCOPED_TRACE("open period " + std::to_string(i));
    EXPECT_LT(clips[i].matched, clip_frames()) << "cut by the reopening";
    EXPECT_GE(duration_of(clips[i].matched), 100ms);
    EXPECT_LE(duration_of(clips[i].matched), 500ms + POLL + SLACK);
    const std::size_t cut = clips[i].start + clips[i].matched;
    EXPECT_TRUE(silent(all.samples, cut, clips[i + 1].start, OUTPUT_CHANNELS));
    EXPECT_LE(duration_of(clips[i + 1].start - cut), SLACK) << "the first pass on the new output";
  }
}

// No audio driver at all: the worker tries again every retry delay and still ends within
// one retry delay of a stop request.
TEST(AlarmWorker, WithoutAnyOutputRetriesEveryRetryDelay) {
  nerio::testing::use_audio_driver("no-such-driver");
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, std::chrono::milliseconds>> sleeps;
  nerio::WorkerSettings settings;
  settings.sleep = [&](std::chrono::milliseconds d) {
    {
      std::lock_guard lock(mutex);
      sleeps.emplace_back(Clock::now(), d);
    }
    std::this_thread::sleep_for(d);
  };
  WorkerRun worker(true, std::move(settings));
  std::this_thread::sleep_for(1'300ms);
  EXPECT_LE(worker.stop_and_wait(), RETRY + SLACK);

  ASSERT_GE(sleeps.size(), 2u);
  ASSERT_LE(sleeps.size(), 4u);
  for (std::size_t i = 0; i < sleeps.size(); ++i) {
    EXPECT_EQ(sleeps[i].second, RETRY);
    if (i > 0) {
      EXPECT_GE(sleeps[i].first - sleeps[i - 1].first, RETRY);
      EXPECT_LE(sleeps[i].first - sleeps[i - 1].first, RETRY + SLACK);
    }
  }
}

// A clip that does not decode leaves the output silent and is tried at every pass; once
// it decodes it sounds at the next pass, and then it is not decoded again while it plays.
TEST(AlarmWorker, AClipThatDoesNotDecodeLeavesSilenceAndIsRetried) {
  static const std::uint8_t junk[] = "not a sound at all";
  std::atomic<bool> decodable{false};
  std::atomic<int> asked{0};
  nerio::WorkerSettings settings;
  settings.clip = [&]() -> std::span<const std::uint8_t> {
    ++asked;
    return decodable ? nerio::ALARM_MP3() : std::span<const std::uint8_t>(junk);
  };
  DiskCapture capture;
  WorkerRun worker(true, std::move(settings));
  std::this_thread::sleep_for(600ms);
  const int asked_while_broken = asked;
  const auto fixed = Clock::now();
  decodable = true;
  std::this_thread::sleep_for(500ms);
  EXPECT_LE(worker.stop_and_wait(), POLL + SLACK);

  EXPECT_GE(asked_while_broken, 4) << "about one try per pass";
  EXPECT_EQ(asked - asked_while_broken, 1) << "a sounding clip is not decoded again";
  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  const Segment& out = segments[0];
  const auto clips = clips_in(out);
  ASSERT_EQ(clips.size(), 1u);
  const auto fixed_in_stream = std::chrono::duration_cast<std::chrono::milliseconds>(fixed - out.opened);
  EXPECT_GE(duration_of(clips[0].start), fixed_in_stream - SLACK);
  EXPECT_LE(duration_of(clips[0].start), fixed_in_stream + POLL + SLACK);
  EXPECT_TRUE(silent(out.samples, 0, clips[0].start, OUTPUT_CHANNELS));
}

}  // namespace
