#pragma once
// An update package on its way to replacing the running executable: a temporary file in
// the executable's folder (so that the final rename stays on one file system), removed
// again unless it has been installed.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

namespace shell::updater {

// The running executable's path, resolved through /proc/self/exe. Resolve it before an
// installation: afterwards the link names the replaced file as "(deleted)".
std::expected<std::string, std::string> running_executable_path();

// The folder and the file name of a path ("." for a bare name).
std::pair<std::string, std::string> split_path(const std::string& path);

// Update files of the executable NAME are "<folder>/.NAME.update-XXXXXX"; this is the
// part before the six random characters.
std::string package_name_prefix(const std::string& executable_name);

// Fails when the executable's folder is not writable by this user (a copy installed by a
// package manager, or a read-only file system): such a copy cannot replace itself.
std::expected<void, std::string> check_updatable(const std::string& executable);

// A read-only view of a file's bytes, unmapped when it goes.
class MappedFile {
 public:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; }
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

class PackageFile {
 public:
  // Creates "<folder>/.<name>.update-XXXXXX" beside `executable`, readable only by its
  // owner, and locks it (flock) for as long as this object has it, so that the clean-up of
  // leftover files (stale_packages.h) never takes a file that a download is writing.
  static std::expected<PackageFile, std::string> create_beside(const std::string& executable);

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&& other) noexcept;
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  ~PackageFile();  // removes the file unless it was installed

  // Writes at the end, and starts the disk's write-back of every few MiB as they arrive,
  // so that the final flush has little left to do.
  std::expected<void, std::string> append(std::span<const std::uint8_t> bytes);
  // Flushes the bytes to the disk, so that a full disk shows now and not after the rename.
  std::expected<void, std::string> finish_writing();
  std::expected<MappedFile, std::string> map() const;

  // Gives the file the executable's permission bits and renames it over the executable,
  // then makes the rename durable. On failure the executable is as it was and the
  // temporary file is still this object's (and removed with it).
  std::expected<void, std::string> install_over(const std::string& executable);

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }

 private:
  PackageFile(int fd, std::string path, std::string folder) : fd_(fd), path_(std::move(path)), folder_(std::move(folder)) {}
  void discard() noexcept;

  int fd_ = -1;
  std::string path_;
  std::string folder_;
  std::uint64_t size_ = 0;
  std::uint64_t written_back_ = 0;  // bytes whose write-back has been started
};

}  // namespace shell::updater
