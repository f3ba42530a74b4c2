// Serves a web export over the loopback asset server, for load tests.
//
//   http_bench_server EXPORT_DIR PORT
//
// Builds an asset table of the export in memory (the same layout and
// compression that the build compiles in), prints "ready" once it listens,
// and serves until SIGINT or SIGTERM.

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/lib/serve_assets.h"
#include "shell/assets/asset_lookup.h"
#include "shell/assets/table_builder.h"
#include "shell/http/heap_settings.h"

namespace {

namespace fs = std::filesystem;

std::vector<shell::SourceFile> read_export(const fs::path& root) {
  std::vector<shell::SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string key = fs::relative(entry.path(), root).generic_string();
    key.insert(0, 1, '/');
    files.push_back({std::move(key), std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s EXPORT_DIR PORT\n", argv[0]);
    return 2;
  }
  // The same heap as the program's, or the figures would not be its own.
  shell::http::apply_serving_heap_settings();
  const int port = std::atoi(argv[2]);
  if (port <= 0 || port > 65535 || !fs::is_directory(argv[1])) {
    std::fprintf(stderr, "%s: need an export folder and a port\n", argv[0]);
    return 2;
  }
  const auto built = shell::build_asset_table(read_export(argv[1]));
  if (!built) {
    std::fprintf(stderr, "%s: %s\n", argv[0], built.error().c_str());
    return 1;
  }
  const auto table = built->table();
  const shell::AssetLookup lookup(table);

  // Signals are taken by sigwait below, not by a handler on some thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  shell::http::LoopbackHold hold;
  std::jthread server([&](std::stop_token stop) {
    nerio::serve_assets(lookup, static_cast<std::uint16_t>(port), &hold, stop);
  });
  for (int i = 0; i < 1000 && !hold.holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!hold.holds()) {
    std::fprintf(stderr, "%s: cannot hold port %d on the loopback addresses\n", argv[0], port);
    return 1;
  }
  std::printf("ready: %zu files, %zu distinct, %zu bytes, port %d\n", table.size(), built->stored_value_count,
              built->input_bytes, port);
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop_signals, &signal);
  return 0;
}
