/*
 * Prepares and inspects one run of the fault-injecting PKCS #11 module. FakeModuleRun makes a
 * fresh temporary folder, names a log file in it and sets FAKE_PKCS11_SCENARIO and
 * FAKE_PKCS11_LOG, which reach the module through the process environment. Its destructor clears
 * both variables and deletes the folder. log() reads the recorded lines, and calls() keeps only
 * each line's first word. lines_of and released_cleanly work on these lists, so a run must be
 * constructed before the code under test loads the module and read before the run is destroyed.
 */
#include "tests/unit/signing/fake_module.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace signing_test {

// Both paths are fixed at build time through these macros.
std::string fake_module_path() { return NERIO_FAKE_PKCS11_PATH; }
std::string no_entry_library_path() { return NERIO_FAKE_NO_ENTRY_PATH; }

FakeModuleRun::FakeModuleRun(const std::string& scenario) : path_(fake_module_path()) {
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so every run gets its
  // own log and no old lines mix in.
  std::string pattern = (std::filesystem::temp_directory_path() / "fake-pkcs11-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  log_file_ = folder_ + "/calls.log";
  // Overwrite is 1, so a value left by an earlier run is replaced.
  setenv("FAKE_PKCS11_SCENARIO", scenario.c_str(), 1);
  setenv("FAKE_PKCS11_LOG", log_file_.c_str(), 1);
}

FakeModuleRun::~FakeModuleRun() {
  unsetenv("FAKE_PKCS11_SCENARIO");
  unsetenv("FAKE_PKCS11_LOG");
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> FakeModuleRun::log() const {
  std::vector<std::string> lines;
  // When the module never ran, the file is absent, the stream fails and the result is empty.
  std::ifstream in(log_file_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> FakeModuleRun::calls() const {
  std::vector<std::string> names;
  // A line without a space, such as load or unload, is kept whole, because find then returns npos.
  for (const auto& line : log()) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

std::vector<std::string> lines_of(const std::vector<std::string>& log, const std::string& function) {
  std::vector<std::string> found;
  for (const auto& line : log) {
    // The trailing space keeps C_FindObjects from also matching the C_FindObjectsInit and
    // C_FindObjectsFinal lines.
    if (line == function || line.starts_with(function + " ")) found.push_back(line);
  }
  return found;
}

::testing::AssertionResult released_cleanly(const FakeModuleRun& run, bool finalize_expected) {
  const auto calls = run.calls();
  std::ostringstream all;
  for (const auto& line : run.log()) all << "\n  " << line;

  // With no lines, the module was never loaded, and every later check relies on at least one call.
  if (calls.empty()) return ::testing::AssertionFailure() << "the module was never loaded";
  if (calls.back() != "unload") return ::testing::AssertionFailure() << "not unloaded:" << all.str();
  if (std::count(calls.begin(), calls.end(), "load") != 1 || std::count(calls.begin(), calls.end(), "unload") != 1) {
    return ::testing::AssertionFailure() << "expected one load and one unload:" << all.str();
  }
  if (std::find(calls.begin(), calls.end(), "C_Logout") != calls.end()) {
    return ::testing::AssertionFailure() << "C_Logout was called:" << all.str();
  }

  // The module records how many sessions are open after each C_OpenSession.
  const auto log = run.log();
  // This stays -1 when no session was closed, so the ordering check below then accepts any
  // position of C_Finalize.
  std::ptrdiff_t last_close = -1;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "C_CloseSession") last_close = static_cast<std::ptrdiff_t>(i);
    // calls and log come from the same file, so index i names the same line in both. An open count
    // other than 1 right after opening means an earlier session was still open.
    if (calls[i] == "C_OpenSession" && log[i].find("open=") != std::string::npos &&
        log[i].find("open=1") == std::string::npos) {
      return ::testing::AssertionFailure() << "two sessions open at once:" << all.str();
    }
  }

  // Once a function list was had, the module is finalised exactly once, after
  // its last session was closed, and then only unloaded.
  const auto finalize = std::find(calls.begin(), calls.end(), "C_Finalize");
  const auto finalizations = std::count(calls.begin(), calls.end(), "C_Finalize");
  if (!finalize_expected && finalizations != 0) {
    return ::testing::AssertionFailure() << "C_Finalize called:" << all.str();
  }
  if (finalize_expected) {
    if (finalizations != 1) return ::testing::AssertionFailure() << "C_Finalize not called once:" << all.str();
    if (finalize - calls.begin() < last_close) {
      return ::testing::AssertionFailure() << "C_Finalize before the last C_CloseSession:" << all.str();
    }
    // Exactly one call may follow C_Finalize, and the earlier check already made the last call the
    // unload.
    if (finalize + 2 != calls.end()) {
      return ::testing::AssertionFailure() << "calls after C_Finalize other than the unload:" << all.str();
    }
    if (lines_of(log, "C_Finalize").front().find("open_sessions=0") == std::string::npos) {
      return ::testing::AssertionFailure() << "sessions still open at C_Finalize:" << all.str();
    }
  }

  // RTLD_NOLOAD returns a handle only if the library is still mapped, and it raises the reference
  // count, so that handle is closed before reporting.
  void* still_loaded = dlopen(run.path().c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (still_loaded != nullptr) {
    dlclose(still_loaded);
    return ::testing::AssertionFailure() << "the library is still mapped";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace signing_test
