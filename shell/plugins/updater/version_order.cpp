/*
 * Compares major, minor and patch as numbers and stops at the first difference. Only when all
 * three match does it walk the two pre-release identifier lists in step, handing each pair to a
 * helper that orders all-digit identifiers by length and then as text, and anything else as text.
 */
#include "shell/plugins/updater/version_order.h"

#include <algorithm>

namespace shell::updater {
namespace {

// An empty identifier is not numeric, so it is compared as text.
bool is_numeric(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = is_numeric(a), bn = is_numeric(b);
  if (an && bn) {
    // Without leading zeros a longer number is larger; equal lengths compare as text.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, text order is numeric order: "19" before "21".
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below an alphanumeric one, so "1" comes before "beta".
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  const auto& pa = a.pre_release;
  const auto& pb = b.pre_release;
  // An empty list marks a release, so 1.0.0 ranks above 1.0.0-rc.1.
  if (pa.empty() || pb.empty()) {
    if (pa.empty() && pb.empty()) return std::strong_ordering::equal;
    return pa.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i)
    if (auto c = compare_identifier(pa[i], pb[i]); c != 0) return c;
  // With all shared identifiers equal, the longer list wins: 1.0.0-alpha ranks below
  // 1.0.0-alpha.1.
  return pa.size() <=> pb.size();
}

}  // namespace shell::updater
