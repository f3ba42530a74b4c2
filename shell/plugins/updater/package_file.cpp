#include "shell/plugins/updater/package_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace shell::updater {
namespace {

std::string error_text(int error) { return std::strerror(error); }

std::pair<std::string, std::string> split_path(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::expected<std::string, std::string> running_executable_path() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer)
    return std::unexpected("cannot find the running executable: " + error_text(n < 0 ? errno : ENAMETOOLONG));
  return std::string(buffer, static_cast<std::size_t>(n));
}

MappedFile::~MappedFile() {
  if (data_ && size_ > 0) munmap(const_cast<std::uint8_t*>(data_), size_);
}

std::expected<PackageFile, std::string> PackageFile::create_beside(const std::string& executable) {
  auto [folder, name] = split_path(executable);
  std::string path = folder + "/." + name + ".update-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot write the update beside the executable in " + folder + ": " + error_text(errno));
  return PackageFile(fd, std::move(path), std::move(folder));
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), folder_(std::move(other.folder_)),
      size_(other.size_) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    folder_ = std::move(other.folder_);
    size_ = other.size_;
  }
  return *this;
}

PackageFile::~PackageFile() { discard(); }

void PackageFile::discard() noexcept {
  if (fd_ < 0) return;
  close(fd_);
  unlink(path_.c_str());
  fd_ = -1;
}

std::expected<void, std::string> PackageFile::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected("cannot write the update to " + folder_ + ": " + error_text(n < 0 ? errno : EIO));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<void, std::string> PackageFile::finish_writing() {
  if (fsync(fd_) != 0) return std::unexpected("cannot write the update to " + folder_ + ": " + error_text(errno));
  return {};
}

std::expected<MappedFile, std::string> PackageFile::map() const {
  if (size_ == 0) return MappedFile(nullptr, 0);
  void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (data == MAP_FAILED) return std::unexpected("cannot read the downloaded update: " + error_text(errno));
  return MappedFile(static_cast<const std::uint8_t*>(data), size_);
}

std::expected<void, std::string> PackageFile::install_over(const std::string& executable) {
  auto fail = [&](int error) -> std::expected<void, std::string> {
    return std::unexpected("cannot replace " + executable + ": " + error_text(error));
  };
  struct stat current;
  if (stat(executable.c_str(), &current) != 0) return fail(errno);
  if (!S_ISREG(current.st_mode)) return fail(EINVAL);
  if (fchmod(fd_, current.st_mode & 07777) != 0 || fsync(fd_) != 0) return fail(errno);
  if (rename(path_.c_str(), executable.c_str()) != 0) return fail(errno);
  // The file is the executable now: nothing of ours to remove any more.
  close(fd_);
  fd_ = -1;
  int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);  // the new name on disk; the installation has happened either way
    close(folder);
  }
  return {};
}

}  // namespace shell::updater
