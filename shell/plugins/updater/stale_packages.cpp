#include "shell/plugins/updater/stale_packages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "shell/plugins/updater/package_file.h"

namespace shell::updater {
namespace {

// The six characters mkostemp puts in place of "XXXXXX".
bool is_temporary_suffix(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// Removes the file `name` of the folder if it is a regular file that nobody holds locked.
bool remove_if_unheld(int folder, const char* name) {
  // O_NOFOLLOW: a planted link is not followed; O_NONBLOCK: a planted pipe does not block.
  int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened, named;
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino)
    removed = unlinkat(folder, name, 0) == 0;  // under the lock, so no download takes it meanwhile
  close(fd);
  return removed;
}

}  // namespace

std::size_t remove_stale_packages(const std::string& executable) {
  auto [folder_path, name] = split_path(executable);
  const std::string prefix = package_name_prefix(name);
  int folder = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;
  DIR* dir = fdopendir(folder);
  if (!dir) {
    close(folder);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = readdir(dir)) {
    std::string_view entry_name = entry->d_name;
    if (!entry_name.starts_with(prefix) || !is_temporary_suffix(entry_name.substr(prefix.size()))) continue;
    if (remove_if_unheld(dirfd(dir), entry->d_name)) ++removed;
  }
  closedir(dir);  // closes `folder` too
  return removed;
}

}  // namespace shell::updater
