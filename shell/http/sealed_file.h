#pragma once
// Bytes copied once into a sealed in-memory file, so that a reply can hand
// them to the socket with sendfile instead of copying them from user memory
// on every send. Sealed, the file can no longer change size or content, so
// what it sends is what was put in.

#include <cstddef>
#include <memory>
#include <string_view>

namespace shell::http {

class SealedFile {
 public:
  // Nothing when the system cannot make one (no memfd, no memory): the
  // bytes are then sent from memory as usual.
  static std::shared_ptr<const SealedFile> make(std::string_view bytes);

  SealedFile(const SealedFile&) = delete;
  SealedFile& operator=(const SealedFile&) = delete;
  ~SealedFile();

  int fd() const noexcept { return fd_; }
  std::size_t size() const noexcept { return size_; }

  explicit SealedFile(int fd, std::size_t size) : fd_(fd), size_(size) {}

 private:
  int fd_;
  std::size_t size_;
};

}  // namespace shell::http
