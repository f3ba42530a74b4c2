// One update as the updater makes it: download the package over HTTPS beside an
// executable, verify its minisign signature, install it over the executable. Prints the
// time of each step in milliseconds.
//
//   updater_bench URL SIGNATURE_FILE PUBLIC_KEY_FILE EXECUTABLE VERSION
//
// VERSION is the one the signature's trusted comment names ("version:VERSION"); the
// benchmark counts as installed version 0.0.0, so any release is newer.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/plugins/updater/package_download.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace shell::updater;
  if (argc != 6) {
    std::fprintf(stderr, "usage: updater_bench URL SIGNATURE_FILE PUBLIC_KEY_FILE EXECUTABLE VERSION\n");
    return 2;
  }
  auto signature = MinisignSignature::parse(read_file(argv[2]));
  auto key = MinisignPublicKey::parse(read_file(argv[3]));
  if (!signature || !key) {
    std::fprintf(stderr, "updater_bench: %s\n", (!signature ? signature.error() : key.error()).c_str());
    return 2;
  }
  const auto start = Clock::now();
  // The last piece's report marks the end of the transfer; "finished" comes after the
  // final flush, so the difference is what the flush waited for.
  Clock::time_point last_piece, downloaded;
  std::uint64_t received = 0;
  DownloadProgress progress{.started = nullptr,
                            .chunk = [&](std::uint64_t n) {
                              received += n;
                              last_piece = Clock::now();
                            },
                            .finished = [&] { downloaded = Clock::now(); }};
  PackageRequest request{.url = argv[1],
                         .signature = *signature,
                         .key = *key,
                         .executable = argv[4],
                         .user_agent = "updater-bench",
                         .version = argv[5],
                         .installed = {},
                         .cancel = nullptr};
  auto package = download_verified_package(request, progress);
  if (!package) {
    std::fprintf(stderr, "updater_bench: %s\n", package.error().c_str());
    return 1;
  }
  const auto verified = Clock::now();
  if (auto installed = package->install_over(argv[4]); !installed) {
    std::fprintf(stderr, "updater_bench: %s\n", installed.error().c_str());
    return 1;
  }
  std::printf("bytes %llu download %.1f flush %.1f verify %.1f install %.1f total %.1f\n",
              static_cast<unsigned long long>(received),
              std::chrono::duration<double, std::milli>(last_piece - start).count(),
              std::chrono::duration<double, std::milli>(downloaded - last_piece).count(),
              std::chrono::duration<double, std::milli>(verified - downloaded).count(),
              ms_since(verified), ms_since(start));
  return 0;
}
