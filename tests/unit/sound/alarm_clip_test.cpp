// The built-in alarm clip: its form, its decoding, and its twin in the web client's export.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/src/sound/alarm_clip.h"
#include "desktop/src/sound/mp3_decode.h"

namespace {

using nerio::ALARM_MP3;

// Sizes are compared before contents, so std::equal never reads past the end of the served file.
TEST(AlarmClip, IsByteForByteTheWebClientsMoneySound) {
  std::ifstream file(NERIO_MONEYSOUND_PATH, std::ios::binary);
  ASSERT_TRUE(file) << NERIO_MONEYSOUND_PATH;
  const std::vector<std::uint8_t> served{std::istreambuf_iterator<char>(file), {}};
  const auto embedded = ALARM_MP3();
  ASSERT_EQ(embedded.size(), served.size());
  EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), served.begin()));
}

TEST(AlarmClip, IsAnId3TagOf4096BytesThen55FramesAt160kbps48kHzJointStereo) {
  const auto clip = ALARM_MP3();
  ASSERT_EQ(clip.size(), 30'496u);
  ASSERT_TRUE(std::equal(clip.begin(), clip.begin() + 3, "ID3"));
  // The ID3 size is stored in four bytes of 7 bits each, and the 10-byte header is added to it.
  // Here the result is 4,096.
  const std::size_t tag = 10 + ((clip[6] << 21) | (clip[7] << 14) | (clip[8] << 7) | clip[9]);
  EXPECT_EQ(tag, 4096u);

  std::size_t frames = 0;
  // Walks the audio frame by frame from the end of the tag, reading each 4-byte header. The loop
  // stops once the position reaches or passes the end of the clip.
  for (std::size_t at = tag; at < clip.size(); ++frames) {
    ASSERT_LE(at + 4, clip.size());
    const std::uint32_t h = (clip[at] << 24) | (clip[at + 1] << 16) | (clip[at + 2] << 8) | clip[at + 3];
    SCOPED_TRACE("frame " + std::to_string(frames));
    ASSERT_EQ(h >> 21, 0x7ffu);            // frame sync
    EXPECT_EQ((h >> 19) & 3, 3u);          // MPEG-1
    EXPECT_EQ((h >> 17) & 3, 1u);          // Layer III
    EXPECT_EQ((h >> 12) & 15, 10u);        // 160 kbit/s
    EXPECT_EQ((h >> 10) & 3, 1u);          // 48,000 Hz
    EXPECT_EQ((h >> 6) & 3, 1u);           // joint stereo
    // 144 × 160,000 / 48,000 = 480 bytes, plus one when the padding bit is set. Since 30,496 −
    // 4,096 = 26,400 = 55 × 480, all 55 frames are unpadded.
    const std::size_t length = 144 * 160'000 / 48'000 + ((h >> 9) & 1);
    at += length;
  }
  EXPECT_EQ(frames, 55u);
}

TEST(AlarmClip, DecodesGaplessTo60000StereoFramesAt48kHz) {
  const auto pcm = nerio::audio::decode_mp3_pcm(ALARM_MP3());
  ASSERT_TRUE(pcm) << pcm.error();
  EXPECT_EQ(pcm->format, (nerio::audio::Format{48'000, 2}));
  // 55 frames of 1,152 samples each give 63,360 samples per channel. Trimming leaves 60,000, so
  // 3,360 are removed.
  EXPECT_EQ(pcm->frames(), 60'000u);  // 1.25 s once the encoder's delay and padding are trimmed
  float peak = 0;
  for (float v : pcm->samples) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.2f);  // it can be heard
  EXPECT_LE(peak, 1.0f);  // and is not clipped
}

TEST(AlarmClip, EachDecodingStartsAfresh) {
  const auto first = nerio::audio::decode_mp3_pcm(ALARM_MP3());
  const auto second = nerio::audio::decode_mp3_pcm(ALARM_MP3());
  ASSERT_TRUE(first && second);
  // Equal output from two decodings shows that no decoder state carries over from one call to the
  // next.
  EXPECT_EQ(first->samples, second->samples);
}

TEST(AlarmClip, BytesWithoutAudioDoNotDecode) {
  const auto clip = ALARM_MP3();
  const std::string text = "this is not an mp3 file, only some words that say so";
  const std::vector<std::uint8_t> zeros(4096, 0);
  const struct {
    const char* name;
    std::span<const std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}},
      {"zeros", zeros},
      {"the tag alone", clip.first(4096)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pcm = nerio::audio::decode_mp3_pcm(c.bytes);
    ASSERT_FALSE(pcm);
    // Every failure must carry a message, not just an empty error.
    EXPECT_FALSE(pcm.error().empty());
  }
}

}  // namespace
