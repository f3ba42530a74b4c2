#pragma once
// Heap settings for a process whose server answers from memory.

namespace shell::http {

// Replies are built in fresh buffers of up to a few hundred kilobytes: keep
// freed memory in the heap instead of handing it back to the system and
// faulting it in again for the next request. Call once, early in main.
void apply_serving_heap_settings() noexcept;

}  // namespace shell::http
