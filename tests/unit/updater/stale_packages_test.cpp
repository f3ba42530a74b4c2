// Leftover update files: removed when nobody holds them, kept while a download does, and
// never followed, read or run; other files of the folder stay.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "scratch.h"
#include "shell/plugins/updater/package_file.h"
#include "shell/plugins/updater/stale_packages.h"

namespace {

using namespace shell::updater;
using namespace updater_test;
namespace fs = std::filesystem;

TEST(StalePackages, RemovesOnlyUnheldUpdateFilesOfThisExecutable) {
  Scratch scratch;
  const std::string executable = scratch.path("nerio");
  write_file(executable, "the executable");
  // A leftover complete package, executable: if anything ran it, the marker would appear.
  const std::string marker = scratch.path("outside/ran");
  fs::create_directory(scratch.path("outside"));
  write_file(scratch.path(".nerio.update-Run123"), "#!/bin/sh\ntouch '" + marker + "'\n");
  chmod(scratch.path(".nerio.update-Run123").c_str(), 0755);
  write_file(scratch.path(".nerio.update-aB3xY9"), "half a package");
  // Not ours, or not a plain leftover: stays.
  write_file(scratch.path(".nerio.update-short"), "other");
  write_file(scratch.path(".nerio.update-toolong1"), "other");
  write_file(scratch.path(".other.update-aB3xY9"), "another program's");
  write_file(scratch.path("nerio.update-aB3xY9"), "not hidden");
  write_file(scratch.path("outside/target"), "a file a link points at");
  fs::create_symlink(scratch.path("outside/target"), scratch.path(".nerio.update-Lnk123"));
  fs::create_directory(scratch.path(".nerio.update-Dir123"));
  ASSERT_EQ(mkfifo(scratch.path(".nerio.update-Fif123").c_str(), 0600), 0);
  // Held: a download of this process, and one of another process.
  auto downloading = PackageFile::create_beside(executable);
  ASSERT_TRUE(downloading) << downloading.error();
  ASSERT_TRUE(downloading->append(bytes_of("being written")));
  const std::string other_download = scratch.path(".nerio.update-Oth123");
  write_file(other_download, "another copy's download");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(other_download.c_str(), O_RDWR);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    if (read(release[0], &c, 1) < 0) _exit(1);  // holds the lock until told
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  EXPECT_EQ(remove_stale_packages(executable), 2u);
  const std::string held = fs::path(downloading->path()).filename();
  std::vector<std::string> expected = {".nerio.update-Dir123", ".nerio.update-Fif123", ".nerio.update-Lnk123",
                                       ".nerio.update-Oth123", ".nerio.update-short",  ".nerio.update-toolong1",
                                       ".other.update-aB3xY9", held, "nerio", "nerio.update-aB3xY9", "outside"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(scratch.dir()), expected);
  EXPECT_EQ(read_file(scratch.path("outside/target")), "a file a link points at");
  EXPECT_FALSE(fs::exists(marker)) << "a leftover package was run";
  EXPECT_EQ(read_file(executable), "the executable");

  // Once the other copy ends its download, its file is a leftover too.
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(remove_stale_packages(executable), 1u);
  EXPECT_FALSE(fs::exists(other_download));
  EXPECT_TRUE(fs::exists(downloading->path()));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// Downloads that start while a clean-up runs keep their files: the lock is taken before
// the file counts as a download's, and a name a clean-up took is given up for another.
TEST(StalePackages, ACleanUpRunningBesideNewDownloadsNeverTakesTheirFiles) {
  Scratch scratch;
  const std::string executable = scratch.path("nerio");
  write_file(executable, "the executable");
  std::atomic<bool> done = false;
  std::thread cleaner([&] {
    while (!done) remove_stale_packages(executable);
  });
  int lost = 0;
  for (int i = 0; i < 300; ++i) {
    auto file = PackageFile::create_beside(executable);
    ASSERT_TRUE(file) << file.error();
    if (!file->append(bytes_of("piece")) || !fs::exists(file->path())) ++lost;
  }
  done = true;
  cleaner.join();
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(names_in(scratch.dir()), std::vector<std::string>{"nerio"});
}

TEST(StalePackages, AMissingFolderRemovesNothing) {
  EXPECT_EQ(remove_stale_packages("/nonexistent-folder-of-the-test/nerio"), 0u);
}

}  // namespace
