#pragma once
// Counts pattern compilations so that tests and benchmarks can show that a
// check never compiles anything.

#include <cstdint>

namespace shell::acl {

// URL patterns and glob patterns compiled so far in this process.
std::uint64_t pattern_compilations() noexcept;

namespace detail {
void count_compilation() noexcept;
}

}  // namespace shell::acl
