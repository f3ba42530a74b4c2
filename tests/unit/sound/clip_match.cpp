/*
 * Finds exact copies of a clip in interleaved float output by comparing samples for equality. The
 * search is anchored at the clip's first non-zero frame, so the clip's leading silence cannot
 * match every run of zeros. silent tests whether a range of frames is all zero.
 */
#include "tests/unit/sound/clip_match.h"

#include <algorithm>

namespace nerio::testing {
namespace {

constexpr std::size_t MIN_MATCH = 256;

bool same_frame(std::span<const float> a, std::size_t fa, std::span<const float> b, std::size_t fb, int ch) {
  for (int c = 0; c < ch; ++c)
    if (a[fa * ch + c] != b[fb * ch + c]) return false;
  return true;
}

}  // namespace

std::vector<Occurrence> find_clip(std::span<const float> output, std::span<const float> clip, int channels) {
  const std::size_t out_frames = output.size() / channels;
  const std::size_t clip_frames = clip.size() / channels;
  // The first frame of the clip that is not silence anchors the search.
  std::size_t anchor = 0;
  while (anchor < clip_frames && std::all_of(clip.begin() + anchor * channels,
                                             clip.begin() + (anchor + 1) * channels,
                                             [](float v) { return v == 0.0f; }))
    ++anchor;

  std::vector<Occurrence> found;
  for (std::size_t f = anchor; f < out_frames; ++f) {
    if (!same_frame(output, f, clip, anchor, channels)) continue;
    // start is never negative, because f begins at anchor.
    const std::size_t start = f - anchor;
    std::size_t matched = 0;
    while (matched < clip_frames && start + matched < out_frames &&
           same_frame(output, start + matched, clip, matched, channels))
      ++matched;
    // A match must reach min(anchor + MIN_MATCH, clip_frames): with anchor 10 and a 1000-frame
    // clip that is 266 frames, and a 100-frame clip must match whole.
    if (matched < std::min(anchor + MIN_MATCH, clip_frames)) continue;
    found.push_back({start, matched});
    // Once ++f runs, the search resumes just after the match, so occurrences never overlap.
    f = start + matched - 1;
  }
  return found;
}

bool silent(std::span<const float> output, std::size_t from, std::size_t to, int channels) {
  const auto first = output.begin() + static_cast<std::ptrdiff_t>(from * channels);
  const auto last = output.begin() + static_cast<std::ptrdiff_t>(to * channels);
  return std::all_of(first, last, [](float v) { return v == 0.0f; });
}

}  // namespace nerio::testing
