/*
 * Sets two glibc malloc thresholds: free memory at the top of the heap is handed back only past 64
 * MiB, and blocks under 8 MiB come from the heap rather than from mmap.
 */
#include "shell/http/heap_settings.h"

#include <malloc.h>

namespace shell::http {

void apply_serving_heap_settings() noexcept {
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
}

}  // namespace shell::http
