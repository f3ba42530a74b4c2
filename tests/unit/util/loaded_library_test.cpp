// Libraries opened on first use: a missing library or symbol is an error text, never a
// crash, and every caller shares one handle however many threads ask at once.

#include "shell/util/loaded_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using shell::util::LoadedLibrary;

TEST(LoadedLibrary, AMissingLibraryIsAnErrorNamingIt) {
  LoadedLibrary library("libnerio-not-installed.so.7");
  auto handle = library.handle();
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().rfind("cannot load libnerio-not-installed.so.7: ", 0), 0u) << handle.error();
  // The outcome is kept: a second call gives the same text without trying again.
  EXPECT_EQ(library.handle().error(), handle.error());

  std::string failure;
  double (*function)(double) = &std::cos;
  library.bind("cos", function, failure);
  EXPECT_EQ(function, nullptr);
  EXPECT_EQ(failure, handle.error());
}

TEST(LoadedLibrary, FunctionsAreFoundAndAMissingOneIsNamed) {
  LoadedLibrary library("libm.so.6");
  std::string failure;
  double (*cosine)(double) = nullptr;
  double (*missing)(double) = &std::sin;
  library.bind("cos", cosine, failure);
  EXPECT_TRUE(failure.empty()) << failure;
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

  library.bind("nerio_no_such_function", missing, failure);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(failure, "libm.so.6 has no nerio_no_such_function");
  // The first failure is the one kept.
  library.bind("another_missing_function", missing, failure);
  EXPECT_EQ(failure, "libm.so.6 has no nerio_no_such_function");
}

TEST(LoadedLibrary, ThreadsAskingAtOnceShareOneHandle) {
  LoadedLibrary library("libm.so.6");
  std::vector<void*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = library.handle().value_or(nullptr); });
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (void* h : seen) EXPECT_EQ(h, seen[0]);
}

}  // namespace
