// In-process timings of pkcs11_discover and pkcs11_sign on one token. Each
// iteration is a whole command call: load, initialise, work, finalise, unload.
// The token comes from the environment (bench/signing/run sets it up):
//   NERIO_BENCH_MODULE, NERIO_BENCH_SLOT, NERIO_PIN, SOFTHSM2_CONF.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "desktop/src/signing/signing.h"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void BM_Discover(benchmark::State& state) {
  const std::vector<std::string> paths = {env("NERIO_BENCH_MODULE")};
  for (auto _ : state) {
    auto tokens = nerio::pkcs11_discover(paths);
    benchmark::DoNotOptimize(tokens);
    if (!tokens || tokens->empty()) state.SkipWithError("no token found");
  }
}

void BM_Sign(benchmark::State& state) {
  const std::string module = env("NERIO_BENCH_MODULE");
  const std::uint64_t slot = std::strtoull(env("NERIO_BENCH_SLOT").c_str(), nullptr, 0);
  const std::string data_b64 = "Y29udHJhY3QgMjAyNC8xMTcsIHZlcnNpb24gMw==";
  for (auto _ : state) {
    auto result = nerio::pkcs11_sign(module, slot, shell::SecretString(env("NERIO_PIN")), data_b64);
    benchmark::DoNotOptimize(result);
    if (!result) state.SkipWithError(result.error().c_str());
  }
}

BENCHMARK(BM_Discover)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
