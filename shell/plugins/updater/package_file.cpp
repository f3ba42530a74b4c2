#include "shell/plugins/updater/package_file.h"

#include <fcntl.h>
#include <sys/file.h>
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

// Write-back starts for every this many bytes written: large enough for the disk to
// write in big pieces, small enough that the flush at the end waits for little.
constexpr std::uint64_t kWriteBackStep = 4 * 1024 * 1024;

// Whether `path` still names the file open as `fd`.
bool names_file(const std::string& path, int fd) {
  struct stat by_path, by_fd;
  return lstat(path.c_str(), &by_path) == 0 && fstat(fd, &by_fd) == 0 && by_path.st_dev == by_fd.st_dev &&
         by_path.st_ino == by_fd.st_ino;
}

}  // namespace

std::pair<std::string, std::string> split_path(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string package_name_prefix(const std::string& executable_name) { return "." + executable_name + ".update-"; }

std::expected<void, std::string> check_updatable(const std::string& executable) {
  auto [folder, name] = split_path(executable);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0) return {};
  return std::unexpected("this copy cannot update itself: its folder " + folder + " is not writable by this user (" +
                         error_text(errno) + "); the package manager that installed it updates it");
}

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
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = folder + "/" + package_name_prefix(name) + "XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
      return std::unexpected("cannot write the update beside the executable in " + folder + ": " + error_text(errno));
    // A clean-up may have found the new file before it was locked and removed it (or be
    // removing it now): then this name is lost, and another is tried.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(path, fd)) return PackageFile(fd, std::move(path), std::move(folder));
    close(fd);
  }
  return std::unexpected("cannot write the update beside the executable in " + folder +
                         ": its temporary files keep disappearing");
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), folder_(std::move(other.folder_)),
      size_(other.size_), written_back_(other.written_back_) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    folder_ = std::move(other.folder_);
    size_ = other.size_;
    written_back_ = other.written_back_;
  }
  return *this;
}

PackageFile::~PackageFile() { discard(); }

void PackageFile::discard() noexcept {
  if (fd_ < 0) return;
  unlink(path_.c_str());  // while the lock is held, so that no clean-up races for the name
  close(fd_);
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
  if (size_ - written_back_ >= kWriteBackStep) {
    // Only starts the write-back and does not wait; an error here shows again in the flush.
    sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(size_ - written_back_),
                    SYNC_FILE_RANGE_WRITE);
    written_back_ = size_;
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
