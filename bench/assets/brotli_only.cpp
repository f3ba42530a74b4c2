// The floor under the asset-table generator: the time to compress every
// distinct file of an export with Brotli at the table's settings, on as many
// threads as the generator uses, with the files already in memory and nothing
// else done. bench/assets/table_build.sh sets it beside the generator's time.
//
//   brotli_only EXPORT_DIR [JOBS]      prints "<seconds>"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/assets/brotli_encode.h"
#include "shell/assets/table_builder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s EXPORT_DIR [JOBS]\n", argv[0]);
    return 2;
  }
  const unsigned jobs = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : shell::available_cpus();
  std::set<std::string> distinct;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    distinct.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<const std::string*> contents;
  for (const std::string& c : distinct) contents.push_back(&c);
  std::ranges::sort(contents, [](const std::string* a, const std::string* b) { return a->size() > b->size(); });

  const auto started = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> total{0};
  const auto work = [&] {
    shell::BrotliCompressor compressor;
    for (std::size_t i; (i = next.fetch_add(1)) < contents.size();) {
      const auto* c = contents[i];
      const auto out = compressor.compress({reinterpret_cast<const std::uint8_t*>(c->data()), c->size()});
      total += out ? out->size() : 0;
    }
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < jobs; ++t) pool.emplace_back(work);
    work();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%.3f\n", seconds);
  std::fprintf(stderr, "%zu distinct files -> %zu bytes on %u threads\n", contents.size(), total.load(), jobs);
  return 0;
}
