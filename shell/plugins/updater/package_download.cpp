#include "shell/plugins/updater/package_download.h"

#include <array>
#include <chrono>
#include <optional>

#include "shell/plugins/updater/https_fetch.h"
#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/release_check.h"
#include "shell/plugins/updater/stale_packages.h"

namespace shell::updater {
namespace {

// Writes the body into the package file and reports progress in chunks of at least
// 256 KiB or every 100 ms, whichever comes first, so that a fast download does not flood
// the page with messages and a slow one still moves.
class PackageSink : public FetchSink {
 public:
  PackageSink(PackageFile& file, const DownloadProgress& progress, bool prehash, const std::atomic<bool>* cancel)
      : file_(file), progress_(progress), cancel_(cancel) {
    if (prehash) prehash_.emplace();
  }
  bool cancelled() const override { return cancel_ && cancel_->load(); }

  void started(std::optional<std::uint64_t> content_length) override {
    last_report_ = std::chrono::steady_clock::now();
    if (progress_.started) progress_.started(content_length);
  }
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
    auto written = file_.append(bytes);
    if (!written) return written;
    if (prehash_) prehash_->update(bytes);
    pending_ += bytes.size();
    auto now = std::chrono::steady_clock::now();
    if (pending_ >= 256 * 1024 || now - last_report_ >= std::chrono::milliseconds(100)) {
      report();
      last_report_ = now;
    }
    return {};
  }
  void report() {
    if (pending_ > 0 && progress_.chunk) progress_.chunk(pending_);
    pending_ = 0;
  }
  // The hash of every byte written, for a prehashed signature.
  std::array<std::uint8_t, 64> hash() { return prehash_->finish(); }

 private:
  PackageFile& file_;
  const DownloadProgress& progress_;
  const std::atomic<bool>* cancel_;
  std::uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_report_;
  std::optional<Prehash> prehash_;
};

}  // namespace

std::expected<PackageFile, std::string> download_verified_package(const PackageRequest& request,
                                                                  const DownloadProgress& progress) {
  auto fail = [](const std::string& why) { return std::unexpected("could not download the update: " + why); };
  if (!is_https_url(request.url)) return fail("the package's address is not https: " + request.url);
  // A package signed by another key is refused before anything is downloaded.
  if (request.signature.key_id != request.key.key_id)
    return std::unexpected("the update was refused: it is signed with another key (key id " +
                           key_id_text(request.signature.key_id) + ", expected " + key_id_text(request.key.key_id) + ")");
  if (auto release = check_signed_release(request.key, request.signature, request.version, request.installed); !release)
    return std::unexpected(release.error());
  if (auto updatable = check_updatable(request.executable); !updatable) return fail(updatable.error());
  remove_stale_packages(request.executable);
  auto file = PackageFile::create_beside(request.executable);
  if (!file) return fail(file.error());
  // A prehashed signature is checked against the hash of the bytes as they were written;
  // a legacy one needs the whole file, read back from the disk.
  PackageSink sink(*file, progress, request.signature.prehashed, request.cancel);
  FetchLimits limits{.max_bytes = kPackageLimit, .total_timeout = std::chrono::hours(1), .stall_timeout = std::chrono::seconds(60)};
  auto fetched = https_get(request.url, limits, request.user_agent, sink);
  if (!fetched) return fail(fetched.error());
  if (sink.cancelled()) return fail("the download was cancelled");
  sink.report();
  if (auto flushed = file->finish_writing(); !flushed) return fail(flushed.error());
  if (progress.finished) progress.finished();
  std::expected<void, std::string> verified;
  if (request.signature.prehashed) {
    verified = minisign_verify_prehash(request.key, request.signature, sink.hash());
  } else {
    auto bytes = file->map();
    if (!bytes) return fail(bytes.error());
    verified = minisign_verify(request.key, request.signature, bytes->bytes());
  }
  if (!verified) return std::unexpected("the update was refused: " + verified.error());
  return std::move(*file);
}

}  // namespace shell::updater
