// The package file beside the executable: written, mapped, installed by one rename, and
// gone again whenever it is not installed.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "scratch.h"
#include "shell/plugins/updater/package_file.h"

namespace {

using namespace shell::updater;
using namespace updater_test;
namespace fs = std::filesystem;

class PackageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    executable_ = scratch_.path("nerio");
    write_file(executable_, "the old executable");
    // This mode differs from the package's 0600, which makes it visible whether install_over
    // copies it.
    chmod(executable_.c_str(), 0751);
  }
  Scratch scratch_;
  std::string executable_;
};

TEST_F(PackageFileTest, InstallReplacesTheExecutableWithItsModeAndLeavesNothingBehind) {
  struct stat before;
  ASSERT_EQ(stat(executable_.c_str(), &before), 0);
  auto file = PackageFile::create_beside(executable_);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(fs::path(file->path()).parent_path(), scratch_.dir());
  EXPECT_TRUE(fs::path(file->path()).filename().string().starts_with(".nerio.update-")) << file->path();
  struct stat temp;
  ASSERT_EQ(stat(file->path().c_str(), &temp), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type.
  EXPECT_EQ(temp.st_mode & 07777, 0600u) << "only the owner may read a package before it is verified";

  ASSERT_TRUE(file->append(bytes_of("the new ")));
  ASSERT_TRUE(file->append(bytes_of("executable")));
  ASSERT_TRUE(file->finish_writing());
  // The two appends add 8 and 10 bytes, for 18 in all.
  EXPECT_EQ(file->size(), 18u);
  {
    // The mapping lives only in this block, so it is destroyed before install_over runs.
    auto mapped = file->map();
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_EQ(std::string(mapped->bytes().begin(), mapped->bytes().end()), "the new executable");
  }
  auto installed = file->install_over(executable_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(executable_), "the new executable");
  struct stat after;
  ASSERT_EQ(stat(executable_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0751u);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one, not the old one rewritten";
  // Assigning an error destroys the PackageFile held inside, the same as dropping it.
  file = std::unexpected("gone");  // destroying an installed package removes nothing
  EXPECT_EQ(names_in(scratch_.dir()), std::vector<std::string>{"nerio"});
}

TEST_F(PackageFileTest, APackageThatIsNotInstalledIsRemoved) {
  {
    auto file = PackageFile::create_beside(executable_);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->append(bytes_of("half a package")));
    // The two entries are the executable and the package.
    EXPECT_EQ(names_in(scratch_.dir()).size(), 2u);
    // Moving it keeps one file with one owner.
    PackageFile moved = std::move(*file);
    EXPECT_EQ(names_in(scratch_.dir()).size(), 2u);
  }
  EXPECT_EQ(names_in(scratch_.dir()), std::vector<std::string>{"nerio"});
  EXPECT_EQ(read_file(executable_), "the old executable");
}

TEST_F(PackageFileTest, AnEmptyPackageMapsToNoBytes) {
  // Nothing is appended and finish_writing is never called, yet mapping the empty file still
  // succeeds with no bytes.
  auto file = PackageFile::create_beside(executable_);
  ASSERT_TRUE(file);
  auto mapped = file->map();
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(mapped->bytes().empty());
}

TEST_F(PackageFileTest, FailuresNameTheFolderOrTheExecutableAndChangeNothing) {
  // Creation fails in a folder that does not exist. The error names that folder and ends with the
  // system's message.
  auto nowhere = PackageFile::create_beside(scratch_.path("missing/nerio"));
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "cannot write the update beside the executable in " + scratch_.path("missing") +
                                 ": No such file or directory");

  // The executable vanished, or is a folder: the package stays ours and is removed.
  auto file = PackageFile::create_beside(executable_);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->append(bytes_of("new")));
  // A failed install leaves the package with this object, so the second attempt below can reuse
  // it.
  auto refused = file->install_over(scratch_.path("other"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cannot replace " + scratch_.path("other") + ": No such file or directory");
  fs::create_directory(scratch_.path("folder"));
  EXPECT_FALSE(file->install_over(scratch_.path("folder")));
  file = std::unexpected("dropped");
  // After two failed installs and the drop, only the unrelated folder and the untouched executable
  // remain.
  EXPECT_EQ(names_in(scratch_.dir()), (std::vector<std::string>{"folder", "nerio"}));
  EXPECT_EQ(read_file(executable_), "the old executable");
}

// Write-back starts every few MiB while the package streams; the bytes stay the bytes.
TEST_F(PackageFileTest, ALargePackageWrittenInPiecesReadsBackWhole) {
  auto file = PackageFile::create_beside(executable_);
  ASSERT_TRUE(file);
  std::string expected;
  // Piece i holds 16384 + i copies of one letter, so 700 pieces make 11,713,450 bytes. The cycling
  // letters would show any misplaced or repeated piece.
  for (int piece = 0; piece < 700; ++piece) {
    std::string bytes(16 * 1024 + piece, static_cast<char>('a' + piece % 26));
    ASSERT_TRUE(file->append(bytes_of(bytes)));
    expected += bytes;
  }
  ASSERT_TRUE(file->finish_writing());
  ASSERT_TRUE(file->install_over(executable_));
  // Using == inside EXPECT_TRUE keeps a failure from printing both strings of about 11 MB.
  EXPECT_TRUE(read_file(executable_) == expected);
}

// A copy in a folder its user cannot write (a package install) cannot update itself; the
// error says who updates it. Run as another user, because root may write anywhere.
TEST_F(PackageFileTest, AFolderTheUserCannotWriteIsRefusedWithAClearError) {
  // The scratch folder is writable by this user, so the real executable passes.
  EXPECT_TRUE(check_updatable(executable_));
  const std::string folder = scratch_.path("system");
  fs::create_directory(folder);
  // 0555 grants read and execute to all and write to none.
  chmod(folder.c_str(), 0555);
  std::string error;
  // The check runs directly unless the process is root, since root bypasses the folder's
  // permissions.
  if (geteuid() != 0) {
    auto refused = check_updatable(folder + "/nerio");
    ASSERT_FALSE(refused);
    error = refused.error();
  } else {
    int result[2];
    // The pipe carries the child's error text back to the parent.
    ASSERT_EQ(pipe(result), 0);
    pid_t child = fork();
    if (child == 0) {
      // nobody: not the folder's owner, not root.
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
      auto refused = check_updatable(folder + "/nerio");
      // On success the child sends "writable", so the final comparison fails and shows that text.
      std::string text = refused ? "writable" : refused.error();
      // _exit skips the atexit handlers and buffered output inherited from the test process. Codes
      // 2 and 3 mark a setup or write failure in the child.
      if (write(result[1], text.data(), text.size()) < 0) _exit(3);
      _exit(0);
    }
    // Closing the parent's write end lets read reach end of file once the child exits.
    close(result[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(result[0], buffer, sizeof buffer)) > 0) error.append(buffer, static_cast<std::size_t>(n));
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Any non-zero exit or signal fails the test before the error text is compared.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(error, "this copy cannot update itself: its folder " + folder +
                       " is not writable by this user (Permission denied); the package manager that installed it "
                       "updates it");
}

TEST(RunningExecutable, IsThisTestProgram) {
  auto path = running_executable_path();
  ASSERT_TRUE(path) << path.error();
  // The path must end with the test binary's own name.
  EXPECT_TRUE(path->ends_with("/shell_updater_tests")) << *path;
}

}  // namespace
