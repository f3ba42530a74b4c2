#pragma once
// Test helpers around the fault-injecting PKCS #11 module: choose its
// scenario, give it a fresh call log, and read what it recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace signing_test {

// The fake module's path, and that of a library without C_GetFunctionList.
std::string fake_module_path();
std::string no_entry_library_path();

// One use of the fake module: sets FAKE_PKCS11_SCENARIO and FAKE_PKCS11_LOG
// (a new file in a temporary folder) and removes both when it goes.
class FakeModuleRun {
 public:
  explicit FakeModuleRun(const std::string& scenario);
  ~FakeModuleRun();
  FakeModuleRun(const FakeModuleRun&) = delete;
  FakeModuleRun& operator=(const FakeModuleRun&) = delete;

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

  // The recorded lines, and just their first words (the function names).
  std::vector<std::string> log() const;
  std::vector<std::string> calls() const;

 private:
  std::string path_;
  std::string folder_;
  std::string log_file_;
};

// The lines of `log` whose first word is `function`.
std::vector<std::string> lines_of(const std::vector<std::string>& log, const std::string& function);

// Checks what every path of both commands must leave behind: at most one
// session open at a time; no C_Logout; when `finalize_expected` (a function
// list was obtained and has C_Finalize), exactly one C_Finalize, after the
// last C_CloseSession and with no session open, and otherwise none; the
// library unloaded at the end, and no longer mapped.
::testing::AssertionResult released_cleanly(const FakeModuleRun& run, bool finalize_expected = true);

}  // namespace signing_test
