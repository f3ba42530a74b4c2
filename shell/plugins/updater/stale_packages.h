#pragma once
// Leftover update files: a download that was killed (or a machine that lost power) leaves
// its hidden temporary file beside the executable. They are removed at start and before
// each download. A file counts as leftover when no download holds its lock, whatever its
// age: a download in another running copy of the program keeps its file.

#include <cstddef>
#include <string>

namespace shell::updater {

// Removes the regular files named like the update files of `executable` (see
// PackageFile) whose lock nobody holds, and returns how many it removed. They are only
// opened to take the lock, never read or run; errors leave a file where it is.
std::size_t remove_stale_packages(const std::string& executable);

}  // namespace shell::updater
