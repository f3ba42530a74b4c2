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
#include "tests/unit/sound/worker_pace.h"

namespace {

using namespace std::chrono_literals;
using nerio::testing::DiskCapture;
using nerio::testing::duration_of;
using nerio::testing::find_clip;
using nerio::testing::frames_of;
using nerio::testing::OUTPUT_CHANNELS;
using nerio::testing::Segment;
using nerio::testing::silent;
using nerio::testing::WorkerPace;

constexpr auto POLL = 120ms;
constexpr auto RETRY = 500ms;
// The worker's sleeps last output time, and the output stands still while the worker
// works (WorkerPace), so what a poll covers in the output is fixed whatever the machine's
// load. This allows for what is left: the driver's buffer and the FIFO's page written past
// a hold, and the reopening of an output. Generous: a fault it guards against (a pass
// missed, a clip not cut) costs a whole poll or more each time.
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

// The worker's two flags, made before the worker so that its sleeps can set them.
struct Flags {
  explicit Flags(bool playing) : play(std::make_shared<std::atomic<bool>>(playing)) {}
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> play;
};

// One worker on a thread of the test's own, so that the test can wait for its end. The
// tests stop it from inside one of its sleeps (WorkerPace::stop_at_sleep) and count the sleeps
// it began: a worker that ends at its next look at the stop flag begins none after.
class WorkerRun {
 public:
  WorkerRun(const Flags& flags, nerio::WorkerSettings settings) : stop_(flags.stop) {
    thread_ = std::thread([stop = flags.stop, play = flags.play, settings = std::move(settings)]() mutable {
      nerio::audio_thread(std::move(stop), std::move(play), std::move(settings));
    });
  }
  ~WorkerRun() {
    stop_->store(true);  // a test that failed early
    join();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

TEST(AlarmWorker, ReferenceClipIsTheDecodedAlarm) { ASSERT_EQ(clip_frames(), 60'000u); }

// Play flag true as the output opens: the clip sounds in the first pass and repeats with
// at most a poll interval of silence between; toggling the flag within a pass changes
// nothing; a stop ends the worker at its next look at the flag.
TEST(AlarmWorker, LoopsTheClipWithAtMostAPollOfSilenceBetween) {
  DiskCapture capture;
  WorkerPace pace(&capture, WorkerPace::Output::still_between_polls);
  std::atomic<int> sleeps_before_first_clip{-1};
  nerio::WorkerSettings settings;
  settings.clip = [&] {
    int unset = -1;
    sleeps_before_first_clip.compare_exchange_strong(unset, pace.sleeps());
    return nerio::ALARM_MP3();
  };
  const Flags flags(true);
  pace.at_sleep(5, [&] {
    flags.play->store(false);  // cleared and set again within one pass: the clip plays on
    flags.play->store(true);
  });
  pace.stop_at_sleep(30, flags.stop);  // 3.6 s of output: two whole clips and more
  WorkerRun(flags, pace.settings(std::move(settings))).join();
  EXPECT_EQ(pace.sleeps(), 30) << "the worker ends at its first look at the stop flag";
  EXPECT_EQ(sleeps_before_first_clip, 0) << "the first pass runs at once";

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
  WorkerPace pace(&capture, WorkerPace::Output::still_between_polls);
  const Flags flags(true);
  std::atomic<std::size_t> cleared_at{0};  // in the output: the frames heard by then
  pace.at_sleep(4, [&] {  // the clip is still playing
    cleared_at = capture.frames_heard();
    flags.play->store(false);
  });
  pace.stop_at_sleep(10, flags.stop);
  WorkerRun(flags, pace.settings()).join();
  EXPECT_EQ(pace.sleeps(), 10) << "the worker ends at its first look at the stop flag";

  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  const Segment& out = segments[0];
  const auto clips = clips_in(out);
  ASSERT_EQ(clips.size(), 1u);
  const std::size_t cut = clips[0].start + clips[0].matched;
  EXPECT_LT(clips[0].matched, clip_frames());
  EXPECT_LE(duration_of(cut), duration_of(cleared_at) + POLL + SLACK);
  EXPECT_TRUE(silent(out.samples, cut, out.frames(), OUTPUT_CHANNELS));
  EXPECT_GE(duration_of(out.frames() - cut), 400ms) << "silence goes on on the same output";
}

TEST(AlarmWorker, ArmedAndQuietKeepsSilenceFlowing) {
  DiskCapture capture;
  WorkerPace pace(&capture, WorkerPace::Output::still_between_polls);
  const Flags flags(false);
  pace.stop_at_sleep(7, flags.stop);  // 840 ms of output
  WorkerRun(flags, pace.settings()).join();
  EXPECT_EQ(pace.sleeps(), 7) << "the worker ends at its first look at the stop flag";
  for (const auto asked : pace.asked()) EXPECT_EQ(asked, POLL);

  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_GE(duration_of(segments[0].frames()), 600ms);
  EXPECT_TRUE(silent(segments[0].samples, 0, segments[0].frames(), OUTPUT_CHANNELS));
}

TEST(AlarmWorker, StoppedOnEntryReturnsWithoutOpeningAnything) {
  DiskCapture capture;
  WorkerPace pace(&capture, WorkerPace::Output::still_between_polls);
  std::atomic<int> decoded{0};
  nerio::WorkerSettings settings;
  settings.clip = [&] {
    ++decoded;
    return nerio::ALARM_MP3();
  };
  nerio::audio_thread(std::make_shared<std::atomic<bool>>(true), std::make_shared<std::atomic<bool>>(true),
                      pace.settings(std::move(settings)));
  EXPECT_EQ(pace.sleeps(), 0);
  EXPECT_EQ(decoded, 0);
  EXPECT_TRUE(capture.finish().empty());
}

// Each reopening cuts the clip and starts it again from its beginning on the new output.
TEST(AlarmWorker, AReopenRestartsTheClipFromItsBeginning) {
  DiskCapture capture;
  WorkerPace pace(&capture, WorkerPace::Output::still_between_polls);
  std::mutex mutex;
  std::vector<int> decoded_after;  // the sleeps begun by each decoding
  nerio::WorkerSettings settings;
  settings.reopen_period = 500ms;  // by the pace's clock: after the fifth poll of a period
  settings.clip = [&] {
    std::lock_guard lock(mutex);
    decoded_after.push_back(pace.sleeps());
    return nerio::ALARM_MP3();
  };
  const Flags flags(true);
  pace.stop_at_sleep(18, flags.stop);  // the third poll of the fourth period
  WorkerRun(flags, pace.settings(std::move(settings))).join();
  EXPECT_EQ(pace.sleeps(), 18);
  EXPECT_EQ(decoded_after, (std::vector<int>{0, 5, 10, 15})) << "one decoding per open period of five polls";

  // A reopened output can be joined to the one before in the capture, so the open
  // periods are told apart by the clip: each period plays it from its beginning once.
  Segment all;
  for (const auto& s : capture.finish()) all.samples.insert(all.samples.end(), s.samples.begin(), s.samples.end());
  const auto clips = clips_in(all);
  ASSERT_EQ(clips.size(), 4u);
  EXPECT_LE(duration_of(clips[0].start), SLACK);
  for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
    SCOPED_TRACE("open period " + std::to_string(i));
    EXPECT_LT(clips[i].matched, clip_frames()) << "cut by the reopening";
    EXPECT_GE(duration_of(clips[i].matched), 5 * POLL - SLACK);
    EXPECT_LE(duration_of(clips[i].matched), 5 * POLL + SLACK);
    const std::size_t cut = clips[i].start + clips[i].matched;
    EXPECT_TRUE(silent(all.samples, cut, clips[i + 1].start, OUTPUT_CHANNELS));
    EXPECT_LE(duration_of(clips[i + 1].start - cut), SLACK) << "the first pass on the new output";
  }
}

// No audio driver at all: the worker tries again after every retry delay and ends at its
// next look at the stop flag.
TEST(AlarmWorker, WithoutAnyOutputRetriesEveryRetryDelay) {
  nerio::testing::use_audio_driver("no-such-driver");
  WorkerPace pace;  // nothing to hear: plain sleeps
  const Flags flags(true);
  pace.stop_at_sleep(3, flags.stop);
  WorkerRun(flags, pace.settings()).join();
  EXPECT_EQ(pace.asked(), std::vector<std::chrono::milliseconds>(3, RETRY));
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
  WorkerPace pace(&capture, WorkerPace::Output::still_between_polls);
  const Flags flags(true);
  std::atomic<int> asked_while_broken{0};
  std::atomic<std::size_t> fixed_at{0};  // in the output: the frames heard by then
  pace.at_sleep(5, [&] {
    asked_while_broken = asked.load();
    fixed_at = capture.frames_heard();
    decodable = true;
  });
  pace.stop_at_sleep(9, flags.stop);  // the clip (1.25 s) is still playing
  WorkerRun(flags, pace.settings(std::move(settings))).join();
  EXPECT_EQ(pace.sleeps(), 9);

  EXPECT_EQ(asked_while_broken, 5) << "one try per pass";
  EXPECT_EQ(asked - asked_while_broken, 1) << "a sounding clip is not decoded again";
  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  const Segment& out = segments[0];
  const auto clips = clips_in(out);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_GE(clips[0].start, fixed_at.load()) << "nothing sounded before";
  EXPECT_LE(duration_of(clips[0].start), duration_of(fixed_at) + POLL + SLACK);
  EXPECT_TRUE(silent(out.samples, 0, clips[0].start, OUTPUT_CHANNELS));
}

}  // namespace
