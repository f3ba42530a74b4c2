#pragma once
// Heap allocations made through operator new in this process so far (the
// global allocation functions are replaced with counting ones).

#include <cstdint>

std::uint64_t allocation_count() noexcept;
