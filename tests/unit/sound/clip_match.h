#pragma once

// Finds the decoded alarm clip in captured output. The output carries the clip's samples
// exactly (same rate and channels, mixed with zeros), so matching is by equality.

#include <cstddef>
#include <span>
#include <vector>

namespace nerio::testing {

struct Occurrence {
  std::size_t start;    // first frame of the clip in the output
  std::size_t matched;  // frames that follow the clip from its beginning
};

// Every place where the clip begins (from its first frame), in order. `channels` is the
// channel count of both. A match must run at least a few hundred frames past the clip's
// first non-zero frame.
std::vector<Occurrence> find_clip(std::span<const float> output, std::span<const float> clip, int channels);

// True when frames [from, to) of the output are all zero.
bool silent(std::span<const float> output, std::size_t from, std::size_t to, int channels);

}  // namespace nerio::testing
