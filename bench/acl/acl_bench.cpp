// Access-check costs over the program's tables. Each benchmark reports
//   allocs_per_call  heap allocations per call (the copied grant list, if any)
//   compiles         patterns compiled while it ran (always 0)

#include <benchmark/benchmark.h>

#include "acl_bench_capabilities.h"
#include "bench/acl/count_allocations.h"
#include "shell/acl/call_gate.h"
#include "shell/acl/compile_stats.h"
#include "shell/acl/runtime_authority.h"


namespace {

using namespace shell::acl;

const RuntimeAuthority& authority() {
  static const auto instance = make_runtime_authority(acl_bench::program_tables(), [] { return true; }).value();
  return *instance;
}

class AllInstalled : public InstalledCommands {
 public:
  bool has_group(std::string_view) const override { return true; }
  bool handles(std::string_view, std::string_view) const override { return true; }
};

const CallGate& gate() {
  static const AllInstalled installed;
  static const CallGate instance =
      CallGate::create(authority(), installed,
                       {.invocation_key = "k", .program_commands = program_command_rule(acl_bench::program_tables())})
          .value();
  return instance;
}

// Measures `call` and reports allocations and compilations per call.
template <typename Call>
void measure(benchmark::State& state, Call call) {
  const std::uint64_t compiles = pattern_compilations();
  const std::uint64_t before = allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(call());
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(allocation_count() - before), benchmark::Counter::kAvgIterations);
  state.counters["compiles"] = static_cast<double>(pattern_compilations() - compiles);
}

void check(benchmark::State& state, const char* key, const char* window, const char* url) {
  authority();  // the tables are built before measuring
  const PageOrigin page = page_origin_from_url(url);
  measure(state, [&] { return authority().check_access(key, window, "", page); });
}

// The last of the four grants matches: four grant tests, one grant copied.
void BM_CheckGranted(benchmark::State& state) {
  check(state, "plugin:updater|check", "main", "http://127.0.0.1:1430/start");
}
// Eight grant tests, two grants copied.
void BM_CheckGrantedTwice(benchmark::State& state) {
  check(state, "plugin:opener|reveal_item_in_dir", "main", "http://127.0.0.1:1430/start");
}
// Four grant tests, none passes: no allocation.
void BM_CheckRefusedWindow(benchmark::State& state) {
  check(state, "plugin:updater|check", "main2", "http://127.0.0.1:1430/start");
}
void BM_CheckUnknownKey(benchmark::State& state) {
  check(state, "plugin:opener|open_path", "main", "http://localhost:1430/");
}

// The whole gate, page URL parse included.
void BM_GatePluginCommand(benchmark::State& state) {
  gate();
  measure(state, [] { return gate().decide({"plugin:updater|check", "main", "main", "http://localhost:1430/dashboard", "k"}); });
}
void BM_GateProgramCommand(benchmark::State& state) {
  gate();
  measure(state, [] { return gate().decide({"set_keep_awake", "main", "main", "http://localhost:1430/admin/vignete", "k"}); });
}

BENCHMARK(BM_CheckGranted);
BENCHMARK(BM_CheckGrantedTwice);
BENCHMARK(BM_CheckRefusedWindow);
BENCHMARK(BM_CheckUnknownKey);
BENCHMARK(BM_GatePluginCommand);
BENCHMARK(BM_GateProgramCommand);

}  // namespace

BENCHMARK_MAIN();
