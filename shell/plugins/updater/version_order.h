#pragma once
// Semantic-version precedence: which of two versions is the newer release.

#include <compare>

#include "shell/app/config.h"

namespace shell::updater {

// Orders by major, minor and patch, then by pre-release identifiers (a pre-release
// comes before its release; numeric identifiers compare as numbers and before
// alphanumeric ones; a longer list wins when all shared identifiers are equal).
// Build metadata does not count.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace shell::updater
