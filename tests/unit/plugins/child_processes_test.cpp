// Listing this process's children while they come and go: a child that ends between the
// listing's open and read of its /proc file must not end the listing, or the restart that
// relies on it.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "shell/plugins/process/program_image.h"
#include "shell/util/proc_text.h"

namespace {

TEST(ChildProcesses, AreListedWhileOthersStartAndEnd) {
  std::atomic<bool> done{false};
  std::thread churn([&] {
    for (int i = 0; i < 300; ++i) {
      const pid_t child = fork();
      if (child == 0) _exit(0);
      waitpid(child, nullptr, 0);
    }
    done = true;
  });
  int listings = 0;
  while (!done || listings == 0) {
    EXPECT_NO_THROW(shell::plugins::child_processes());
    ++listings;
  }
  churn.join();
  EXPECT_TRUE(shell::plugins::child_processes().empty());
}

TEST(ChildProcesses, AnUnreapedChildIsListedUntilReaped) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  // Ended but not reaped: a zombie, still this process's child.
  for (int i = 0; i < 100'000 && shell::util::read_proc_text("/proc/" + std::to_string(child) + "/stat").find(") Z") ==
                                      std::string::npos;
       ++i)
    usleep(100);
  auto listed = shell::plugins::child_processes();
  EXPECT_NE(std::find(listed.begin(), listed.end(), child), listed.end());
  waitpid(child, nullptr, 0);
  EXPECT_EQ(shell::util::read_proc_text("/proc/" + std::to_string(child) + "/stat"), "");
  listed = shell::plugins::child_processes();
  EXPECT_EQ(std::find(listed.begin(), listed.end(), child), listed.end());
}

}  // namespace
