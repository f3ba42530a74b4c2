#pragma once
// Downloads an update package beside the executable and verifies its signature; the
// verified file is then ready to be installed over the executable.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "shell/app/config.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/package_file.h"

namespace shell::updater {

// The largest package the updater downloads.
inline constexpr std::uint64_t kPackageLimit = 256ull * 1024 * 1024;

// How a download reports its progress; every member may be empty.
struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;  // the lengths add up to the package's
  std::function<void()> finished;                         // all bytes are in; verification follows
};

struct PackageRequest {
  std::string url;
  MinisignSignature signature;
  MinisignPublicKey key;
  std::string executable;  // the file the package will replace
  std::string user_agent;
  std::string version;       // the version the manifest offers, as published
  SemanticVersion installed;  // the running program's version
  const std::atomic<bool>* cancel = nullptr;  // set (by another thread) to give the download up
};

// On success the package is on disk beside the executable and its signature verified;
// on failure nothing is left behind. Before anything is downloaded, the signature's
// trusted comment must name the offered version, newer than the installed one
// (release_check.h), and the executable's folder must be writable; leftover update
// files of the executable are removed first (stale_packages.h).
std::expected<PackageFile, std::string> download_verified_package(const PackageRequest& request,
                                                                  const DownloadProgress& progress);

}  // namespace shell::updater
