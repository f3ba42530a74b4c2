/*
 * Copies bytes into an anonymous memfd, then seals it against shrinking, growing, writing and
 * further sealing before wrapping the descriptor in a shared SealedFile, which closes it when
 * destroyed.
 */
#include "shell/http/sealed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace shell::http {

std::shared_ptr<const SealedFile> SealedFile::make(std::string_view bytes) {
  const int fd = ::memfd_create("shell-http-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write cut short by a signal is retried; a zero-byte write counts as failure, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return nullptr;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return nullptr;
  }
  try {
    return std::make_shared<const SealedFile>(fd, bytes.size());
  } catch (...) {
    ::close(fd);
    return nullptr;
  }
}

SealedFile::~SealedFile() { ::close(fd_); }

}  // namespace shell::http
