// Asset table lookup and request-target mapping over the synthetic export
// (1,082 files, 31 MB). Run: build/release/bench/assets/bench_assets
//
// A lookup alone that decompresses a large page can be dominated by glibc
// giving the heap top back to the system after every call (the growing result
// buffer ends on top of the heap): compare with
// MALLOC_TRIM_THRESHOLD_=67108864 MALLOC_MMAP_THRESHOLD_=67108864 in the environment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_synthetic_asset_table.h"
#include "desktop/src/lib/resolve_asset.h"

namespace {

const shell::AssetTable& table() {
  static const shell::AssetTable t = bench_assets::synthetic_asset_table();
  return t;
}

// A script chunk of median size, so that the figure is a typical one.
const std::string& median_script() {
  static const std::string key = [] {
    std::vector<std::pair<std::size_t, std::string>> scripts;
    for (const auto& [k, stored] : table().list_entries()) {
      if (k.starts_with("/_next/static/chunks/") && k.ends_with(".js")) {
        scripts.emplace_back(table().lookup(k)->size(), std::string(k));
      }
    }
    std::ranges::sort(scripts);
    return scripts.at(scripts.size() / 2).second;
  }();
  return key;
}

// The same script as the web view asks for it: brackets percent-encoded.
std::string raw_target_of(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '[') out += "%5B";
    else if (c == ']') out += "%5D";
    else out.push_back(c);
  }
  return out;
}

void lookup_key(benchmark::State& state, const std::string& key) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto found = table().lookup(key);
    bytes = found ? found->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void resolve_target(benchmark::State& state, const std::string& target,
                    std::size_t cache_bytes = shell::default_asset_cache_bytes) {
  const shell::AssetLookup lookup(table(), cache_bytes);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto found = nerio::resolve_asset(lookup, target);
    bytes = found ? found->bytes.size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_key_hash(benchmark::State& state) {
  const std::string key = "/_next/static/chunks/app/(app)/(clienti)/contracte/[id]/page-6f4110aa29d50c15.js";
  for (auto _ : state) benchmark::DoNotOptimize(shell::key_hash(key, 0x1234));
}
BENCHMARK(BM_key_hash);

void BM_lookup_missing_key(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(table().lookup("/nu/exista/index.html"));
}
BENCHMARK(BM_lookup_missing_key);

void BM_lookup_root_page(benchmark::State& s) { lookup_key(s, "/index.html"); }
BENCHMARK(BM_lookup_root_page);
void BM_lookup_page(benchmark::State& s) { lookup_key(s, "/start/index.html"); }
BENCHMARK(BM_lookup_page);
void BM_lookup_script_chunk(benchmark::State& s) { lookup_key(s, median_script()); }
BENCHMARK(BM_lookup_script_chunk);
void BM_lookup_route_data(benchmark::State& s) { lookup_key(s, "/start/index.txt"); }
BENCHMARK(BM_lookup_route_data);

void BM_resolve_page(benchmark::State& s) { resolve_target(s, "/start"); }
BENCHMARK(BM_resolve_page);
void BM_resolve_script_chunk(benchmark::State& s) { resolve_target(s, raw_target_of(median_script())); }
BENCHMARK(BM_resolve_script_chunk);
void BM_resolve_route_data_with_query(benchmark::State& s) { resolve_target(s, "/start/index.txt?_rsc=1abc"); }
BENCHMARK(BM_resolve_route_data_with_query);
void BM_resolve_dynamic_route(benchmark::State& s) { resolve_target(s, "/contracte/55/edit"); }
BENCHMARK(BM_resolve_dynamic_route);
void BM_resolve_dynamic_route_data(benchmark::State& s) { resolve_target(s, "/factura/123/index.txt?_rsc=1abc"); }
BENCHMARK(BM_resolve_dynamic_route_data);
void BM_resolve_not_found(benchmark::State& s) { resolve_target(s, "/a/b/c/d"); }
BENCHMARK(BM_resolve_not_found);

// With no cache: every reply decompresses the one asset it sends, and nothing else.
void BM_resolve_page_uncached(benchmark::State& s) { resolve_target(s, "/start", 0); }
BENCHMARK(BM_resolve_page_uncached);
void BM_resolve_dynamic_route_uncached(benchmark::State& s) { resolve_target(s, "/contracte/55/edit", 0); }
BENCHMARK(BM_resolve_dynamic_route_uncached);

// Every key asked for once: the bytes the cache then holds (the whole web client).
void BM_fill_cache_with_every_key(benchmark::State& state) {
  std::size_t held = 0;
  for (auto _ : state) {
    const shell::AssetLookup lookup(table());
    for (const auto& [key, stored] : table().list_entries()) benchmark::DoNotOptimize(lookup.get(key));
    held = lookup.cache().held_bytes();
  }
  state.counters["held_bytes"] = static_cast<double>(held);
}
BENCHMARK(BM_fill_cache_with_every_key)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 16 KB target of 8,000 one-letter segments: the dynamic-route search must
// stay linear in the target's length (compare with BM_resolve_not_found).
std::string long_target(std::size_t segments, std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; i < segments; ++i) out += "/x";
  out.resize(std::max(out.size(), bytes), 'y');
  return out;
}
void BM_resolve_long_target(benchmark::State& s) { resolve_target(s, long_target(8000, 16 * 1024)); }
BENCHMARK(BM_resolve_long_target)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
