/*
 * A process-wide count of pattern compiles; relaxed atomics suffice because only the total
 * matters.
 */
#include "shell/acl/compile_stats.h"

#include <atomic>

namespace shell::acl {
namespace {
std::atomic<std::uint64_t> compilations{0};
}

std::uint64_t pattern_compilations() noexcept { return compilations.load(std::memory_order_relaxed); }

void detail::count_compilation() noexcept { compilations.fetch_add(1, std::memory_order_relaxed); }

}  // namespace shell::acl
