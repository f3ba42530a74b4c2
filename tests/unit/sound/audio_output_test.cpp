// The audio layer on SDL's disk driver: opening, sinks mixed on one output, stopping,
// dropping, conversion to the output's format, and the endless silence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "desktop/src/sound/audio_output.h"
#include "tests/unit/sound/disk_capture.h"

namespace {

using namespace std::chrono_literals;
using nerio::audio::Format;
using nerio::audio::Source;
using nerio::audio::SourcePtr;
using nerio::testing::DiskCapture;
using nerio::testing::frames_of;
using nerio::testing::OUTPUT_CHANNELS;
using nerio::testing::Segment;

// A bound only against a hang: the tests wait for what the output plays, however slowly a
// loaded machine plays it.
constexpr auto HANG_LIMIT = 10s;

// A constant value for a number of frames (0: without end).
class Constant final : public Source {
 public:
  // frames counts frames but left_ counts samples: a stereo constant of 4,800 frames yields 9,600
  // samples; frames 0 makes it endless.
  Constant(float value, std::size_t frames, Format format = {48'000, 2})
      : value_(value), left_(frames * format.channels), endless_(frames == 0), format_(format) {}
  Format format() const override { return format_; }
  // Fills at most out.size() samples; a finite source returns fewer once left_ runs short and 0
  // from then on, while an endless one fills the whole span each time.
  std::size_t read(std::span<float> out) override {
    const std::size_t n = endless_ ? out.size() : std::min(out.size(), left_);
    std::fill_n(out.begin(), n, value_);
    if (!endless_) left_ -= n;
    return n;
  }

 private:
  float value_;
  std::size_t left_;
  bool endless_;
  Format format_;
};

SourcePtr constant(float value, std::size_t frames, Format format = {48'000, 2}) {
  return std::make_unique<Constant>(value, frames, format);
}

// Runs of equal frames (both channels alike) in order: value and length.
struct Run {
  float value;
  std::size_t frames;
};
// Reads only the first channel of each frame, at index f × OUTPUT_CHANNELS, and merges equal
// neighbours with exact float equality; interleaved samples 0,0,0.5,0.5,0.5,0.5 give {0, 1} then
// {0.5, 2}.
std::vector<Run> runs(const Segment& s) {
  std::vector<Run> out;
  for (std::size_t f = 0; f < s.frames(); ++f) {
    const float v = s.samples[f * OUTPUT_CHANNELS];
    if (!out.empty() && out.back().value == v) ++out.back().frames;
    else out.push_back({v, 1});
  }
  return out;
}

// Polls every 5 ms; false once the limit passes with the sink still not empty.
bool wait_until_empty(const nerio::audio::Sink& sink, std::chrono::milliseconds limit = HANG_LIMIT) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!sink.empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Frames of silence after the last frame that is not silent, if any frame is.
std::optional<std::size_t> silence_after_sound(const Segment& s) {
  // Walks back from the last frame, first channel only: with 10 frames and the last loud frame at
  // index 6, f is 7 and the result is 3; 0 when the last frame is loud, nullopt when every frame
  // is 0.
  for (std::size_t f = s.frames(); f > 0; --f)
    if (s.samples[(f - 1) * OUTPUT_CHANNELS] != 0) return s.frames() - f;
  return std::nullopt;
}

// With no sink attached the output still plays, so the capture fills with zeros; every sample must
// be zero because nothing was appended.
TEST(AudioOutput, OpensTheDefaultDeviceAndPlaysAtOnce) {
  DiskCapture capture;
  {
    auto output = nerio::audio::open_default_output();
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->format(), (Format{48'000, 2}));
    ASSERT_TRUE(capture.wait_for_frames(frames_of(300ms), HANG_LIMIT)) << "it plays with no sink";
    output->close();
  }
  const std::size_t heard_at_close = capture.frames_heard();
  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_GE(segments[0].frames(), frames_of(300ms));
  // Closed, it plays no more: what follows is what the FIFO still held (64 KiB at most).
  EXPECT_LE(segments[0].frames() - heard_at_close, 64u * 1024 / (sizeof(float) * OUTPUT_CHANNELS));
  EXPECT_TRUE(std::all_of(segments[0].samples.begin(), segments[0].samples.end(), [](float v) { return v == 0; }));
}

// Two ways for opening to fail: an unknown driver, or the disk driver writing into a directory
// that does not exist; SDL_DISKAUDIOFILE is set before opening so the driver sees it. Both errors
// must start with "audio: ".
TEST(AudioOutput, FailsWhenNoOutputOpens) {
  const struct {
    const char* name;
    const char* driver;
    const char* file;
  } cases[] = {
      {"no such driver", "no-such-driver", nullptr},
      {"a device that does not open", "disk", "/nonexistent-directory/output.raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nerio::testing::use_audio_driver(c.driver);
    if (c.file) ::setenv("SDL_DISKAUDIOFILE", c.file, 1);
    const auto output = nerio::audio::open_default_output();
    ASSERT_FALSE(output);
    EXPECT_TRUE(output.error().starts_with("audio: ")) << output.error();
  }
}

// bed plays an endless 0.5 and top 4,800 frames of 0.25, 100 ms at 48 kHz; the mix adds them, so
// 0.75 sounds while both play. silence_after_sound == 0 means the last captured frame is loud, so
// bed is sounding.
TEST(AudioOutput, MixesSinksAtUnityGainAndStopEndsASinkAtOnce) {
  DiskCapture capture;
  {
    auto output = nerio::audio::open_default_output();
    ASSERT_TRUE(output) << output.error();
    auto bed = output->create_sink();
    auto top = output->create_sink();
    ASSERT_TRUE(bed && top);
    EXPECT_TRUE(bed->empty());
    ASSERT_TRUE(bed->append(constant(0.5f, 0)));
    ASSERT_TRUE(capture.wait_until([](const Segment& s) { return silence_after_sound(s) == 0u; }, HANG_LIMIT))
        << "the first sink sounds";
    ASSERT_TRUE(top->append(constant(0.25f, 4'800)));  // 100 ms
    EXPECT_FALSE(top->empty());
    ASSERT_TRUE(wait_until_empty(*top));
    // Waits until the runs end in 0.75 then 0.5: top has run out while bed goes on.
    ASSERT_TRUE(capture.wait_until(
        [](const Segment& s) {
          const auto r = runs(s);
          return r.size() >= 2 && r.back().value == 0.5f && r[r.size() - 2].value == 0.75f;
        },
        HANG_LIMIT))
        << "the first sink sounds on alone";
    EXPECT_FALSE(bed->empty());  // endless
    // stop must empty the sink at once, even with an endless source, as the next line checks.
    bed->stop();
    EXPECT_TRUE(bed->empty());
    ASSERT_TRUE(capture.wait_until(
        [](const Segment& s) { return silence_after_sound(s).value_or(0) >= frames_of(50ms); }, HANG_LIMIT))
        << "the stopped sink fell silent";
  }
  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  auto r = runs(segments[0]);
  // Leading silence, then 0.5, then exactly the 4,800 frames of 0.75, then 0.5, then silence.
  if (!r.empty() && r.front().value == 0) r.erase(r.begin());
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].value, 0.5f);
  EXPECT_EQ(r[1].value, 0.75f);
  EXPECT_EQ(r[1].frames, 4'800u);
  EXPECT_EQ(r[2].value, 0.5f);
  EXPECT_EQ(r[3].value, 0.0f);
  EXPECT_GE(r[3].frames, frames_of(50ms));
}

// Two sources in one sink play one after the other, not mixed: the exact counts of 2,400 and 3,600
// frames show that none overlap and no frame is lost.
TEST(AudioOutput, SourcesInOneSinkPlayInTurn) {
  DiskCapture capture;
  {
    auto output = nerio::audio::open_default_output();
    ASSERT_TRUE(output) << output.error();
    auto sink = output->create_sink();
    ASSERT_TRUE(sink);
    ASSERT_TRUE(sink->append(constant(0.125f, 2'400)));
    ASSERT_TRUE(sink->append(constant(-0.25f, 3'600)));
    EXPECT_FALSE(sink->empty());
    ASSERT_TRUE(wait_until_empty(*sink));
    ASSERT_TRUE(capture.wait_until(
        [](const Segment& s) { return silence_after_sound(s).value_or(0) >= frames_of(50ms); }, HANG_LIMIT));
  }
  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  auto r = runs(segments[0]);
  if (!r.empty() && r.front().value == 0) r.erase(r.begin());
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].value, 0.125f);
  EXPECT_EQ(r[0].frames, 2'400u);
  EXPECT_EQ(r[1].value, -0.25f);
  EXPECT_EQ(r[1].frames, 3'600u);
  EXPECT_EQ(r[2].value, 0.0f);
}

// The sink is dropped at the end of the inner scope; after close, create_sink must return an error
// with a non-empty text rather than a sink.
TEST(AudioOutput, ADroppedSinkFallsSilentAndAClosedOutputMakesNoSinks) {
  DiskCapture capture;
  {
    auto output = nerio::audio::open_default_output();
    ASSERT_TRUE(output) << output.error();
    {
      auto sink = output->create_sink();
      ASSERT_TRUE(sink);
      ASSERT_TRUE(sink->append(constant(0.5f, 0)));
      ASSERT_TRUE(capture.wait_until([](const Segment& s) { return silence_after_sound(s) == 0u; }, HANG_LIMIT))
          << "the sink sounds";
    }
    // Dropped: the endless source ends, and the output plays silence from then on.
    ASSERT_TRUE(capture.wait_until(
        [](const Segment& s) { return silence_after_sound(s).value_or(0) >= frames_of(100ms); }, HANG_LIMIT))
        << "the dropped sink fell silent";
    output->close();
    const auto late = output->create_sink();
    ASSERT_FALSE(late);
    EXPECT_FALSE(late.error().empty());
  }
  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  auto r = runs(segments[0]);
  if (!r.empty() && r.front().value == 0) r.erase(r.begin());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].value, 0.5f);
  EXPECT_EQ(r[1].value, 0.0f);
  EXPECT_GE(r[1].frames, frames_of(100ms));
}

// A 24 kHz mono source of 2,400 frames lasts 100 ms, which is 4,800 frames at the output's 48 kHz;
// loud counts frames within 0.02 of 0.5, so ramped frames at the resampler's edges fall outside.
TEST(AudioOutput, ConvertsSourcesToTheOutputsFormat) {
  DiskCapture capture;
  {
    auto output = nerio::audio::open_default_output();
    ASSERT_TRUE(output) << output.error();
    auto sink = output->create_sink();
    ASSERT_TRUE(sink);
    ASSERT_TRUE(sink->append(constant(0.5f, 2'400, {24'000, 1})));  // 100 ms, mono
    ASSERT_TRUE(wait_until_empty(*sink));
    ASSERT_TRUE(capture.wait_until(
        [](const Segment& s) { return silence_after_sound(s).value_or(0) >= frames_of(50ms); }, HANG_LIMIT));
  }
  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  const Segment& s = segments[0];
  std::size_t loud = 0;
  for (std::size_t f = 0; f < s.frames(); ++f) {
    const float left = s.samples[f * 2];
    EXPECT_EQ(left, s.samples[f * 2 + 1]) << "frame " << f;  // mono goes to both channels
    if (std::abs(left - 0.5f) < 0.02f) ++loud;
  }
  // 100 ms at the output's rate, give or take the resampler's edges.
  EXPECT_GE(loud, 4'700u);
  EXPECT_LE(loud, 4'850u);
}

// The buffer starts at 1.0, so each of the 100 reads must overwrite all 8,192 samples with zeros;
// on a real output the sink is still not empty after 300 ms, as the source never runs out.
TEST(AudioOutput, SilenceIsEndlessAndSilentInAnyFormat) {
  auto source = nerio::audio::silence(2, 44'100);
  EXPECT_EQ(source->format(), (Format{44'100, 2}));
  std::vector<float> buffer(8'192, 1.0f);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(source->read(buffer), buffer.size());
    ASSERT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float v) { return v == 0; }));
  }

  DiskCapture capture;
  {
    auto output = nerio::audio::open_default_output();
    ASSERT_TRUE(output) << output.error();
    auto sink = output->create_sink();
    ASSERT_TRUE(sink);
    ASSERT_TRUE(sink->append(nerio::audio::silence(2, 44'100)));
    ASSERT_TRUE(capture.wait_for_frames(frames_of(300ms), HANG_LIMIT));
    EXPECT_FALSE(sink->empty());
  }
  const auto segments = capture.finish();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_TRUE(std::all_of(segments[0].samples.begin(), segments[0].samples.end(), [](float v) { return v == 0; }));
}

}  // namespace
