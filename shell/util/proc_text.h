#pragma once
// Reads a small file of /proc whole. A process can end between opening its file and
// reading it, and the read then fails (ESRCH): that gives an empty text here, where a C++
// stream buffer would throw from inside an iterator.

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace shell::util {

inline std::string read_proc_text(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0) text.clear();  // the process ended meanwhile: nothing reliable was read
    break;
  }
  ::close(fd);
  return text;
}

}  // namespace shell::util
