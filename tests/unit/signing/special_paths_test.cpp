// Module paths that are not regular files: a FIFO would block the loader (and with it the
// window) until someone writes to it, a device may never end. Both commands refuse them
// before anything is opened.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "desktop/src/signing/pkcs11_discover.h"
#include "desktop/src/signing/pkcs11_sign.h"
#include "tests/unit/signing/fake_module.h"

namespace {

using namespace std::chrono_literals;
using signing_test::FakeModuleRun;

// Runs `work` on a thread of its own. Should it block on the FIFO, the test fails and
// unblocks it by writing to the FIFO, so that a regression cannot hang the run.
template <typename Work>
auto at_once(Work work, const std::string& fifo) {
  auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
  auto result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the call blocked on a path that is not a regular file";
    for (int i = 0; i < 100 && result.wait_for(100ms) != std::future_status::ready; ++i) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        (void)!::write(fd, "x", 1);
        ::close(fd);
      }
    }
  }
  return result.get();
}

class SpecialPaths : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink(fifo, link);
  }
  void TearDown() override { std::filesystem::remove_all(run.folder() + "/special"); }

  FakeModuleRun run{"basic"};
  std::string base = (std::filesystem::create_directory(run.folder() + "/special"), run.folder() + "/special");
  std::string fifo = base + "/module.fifo";
  std::string folder = base + "/a-folder";
  std::string link = base + "/link-to-fifo.so";
};

TEST_F(SpecialPaths, SignRefusesThemWithTheModuleLoadTextAndTheCause) {
  struct Case {
    std::string path;
    std::string cause;
  } cases[] = {{fifo, "not a regular file but a FIFO"},
               {link, "not a regular file but a FIFO"},
               {"/dev/zero", "not a regular file but a character device"},
               {"/dev/null", "not a regular file but a character device"},
               {folder, "not a regular file but a folder"}};
  for (const Case& c : cases) {
    auto result = at_once([&] { return nerio::pkcs11_sign(c.path, 1, shell::SecretString(std::string("1234")), "aGk="); },
                          fifo);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error(), "Modul PKCS#11 inaccesibil (" + c.path + "): " + c.cause);
  }
  EXPECT_TRUE(run.log().empty());
}

TEST_F(SpecialPaths, DiscoverSkipsThemAndGoesOn) {
  auto tokens = at_once([&] { return nerio::pkcs11_discover({fifo, "/dev/zero", link, folder, run.path()}); }, fifo);
  ASSERT_TRUE(tokens.has_value());
  ASSERT_FALSE(tokens->empty()) << "the module after them is still visited";
  for (const auto& token : *tokens) EXPECT_EQ(token.module_path, run.path());
}

}  // namespace
