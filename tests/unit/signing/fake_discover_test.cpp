// Discovery against the fault-injecting module: every rule of the slot list,
// the label text, the certificate choice and the attribute reads, and a clean
// release on every path.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/src/signing/pkcs11_discover.h"
#include "desktop/src/signing/token_json.h"
#include "shell/util/base64.h"
#include "tests/unit/signing/fake_module.h"

namespace {

using nerio::TokenInfo;
using signing_test::FakeModuleRun;
using signing_test::lines_of;
using signing_test::released_cleanly;

// Base64 of the plain text's bytes, so cases can give certificate values readably and compare them
// with cert_b64.
std::string b64(std::string_view text) {
  return shell::base64_encode(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// An error from discovery fails the test without stopping it and yields an empty list, so the size
// assertion that usually follows reports the mismatch as well.
std::vector<TokenInfo> discover(const std::vector<std::string>& paths) {
  auto tokens = nerio::pkcs11_discover(paths);
  EXPECT_TRUE(tokens.has_value());
  return tokens ? *tokens : std::vector<TokenInfo>{};
}

// One token as discovery should list it, in the expected order. An empty cert_value means cert_b64
// must be empty, not the Base64 of nothing.
struct Expected {
  std::uint64_t slot_id;
  std::string token_label;
  std::string cert_value;  // plain; Base64 is applied in the test
  std::string cert_label;
};

// The scenario is both the value handed to the fake module and the test's name. finalize_expected
// is false where no usable function list is obtained, or where C_Finalize is absent from it, as in
// null_entries.
struct Case {
  std::string scenario;
  std::vector<Expected> tokens;
  bool finalize_expected = true;
};

// Test names and failure reports show the case by name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.scenario; }

// The UTF-8 bytes that discovery puts in place of each ill-formed part of a label.
const std::string kRep = "\xEF\xBF\xBD";  // U+FFFD

// A failure up to and including the slot list leaves nothing listed. A failure inside one token's
// reads keeps that token, with the fields it could not read left empty. The last labels entry
// checks that the largest 64-bit slot id comes back whole.
const Case kCases[] = {
    {"basic", {{1, "Fake Token", "CERT-ONE", "Cert One"}}},
    // Loading fails: nothing listed, nothing to finalise.
    {"get_function_list_fails", {}, false},
    {"null_function_list", {}, false},
    // Initialising fails, already-initialised included: skipped, but finalised.
    {"init_fails", {}},
    {"already_initialized", {}},
    {"null_initialize", {}},
    // The slot list.
    {"slot_list_fails", {}},
    {"null_slot_list", {}},
    {"slot_list_grows", {{1, "Fake Token", "CERT-ONE", "Cert One"}, {7, "Second Token", "CERT-SEVEN", "Cert Seven"}}},
    {"slot_list_never_settles", {}},
    {"slot_list_over_reports", {}},
    {"no_tokens", {}},
    // Labels: padding, white space, invalid UTF-8, a full field, the largest slot id.
    {"labels",
     {{1, "Name", "", ""},
      {2, "Lead", "", ""},
      {3, "Bad" + kRep + kRep + "(ok" + kRep, "", ""},
      {4, "Nbsp", "", ""},
      {5, "ExactlyThirtyTwoBytesLongLabel!!", "", ""},
      {18446744073709551615ull, "Max Slot", "", ""}}},
    {"token_info_fails", {{1, "", "CERT-ONE", "Cert One"}}},
    {"open_session_fails", {{1, "Fake Token", "", ""}}},
    {"null_open_session", {{1, "Fake Token", "", ""}}},
    // The first certificate.
    {"cert_empty_then_value", {{1, "Fake Token", "CERT-TWO", "Second"}}},
    {"cert_read_fails", {{1, "Fake Token", "", ""}}},
    {"cert_value_read_fails", {{1, "Fake Token", "", ""}}},
    {"cert_no_label", {{1, "Fake Token", "CERT-NOLABEL", ""}}},
    {"cert_label_sensitive", {{1, "Fake Token", "CERT-ONE", ""}}},
    {"cert_value_unavailable", {{1, "Fake Token", "CERT-TWO", ""}}},
    {"cert_huge_length", {{1, "Fake Token", "", ""}}},
    {"attribute_over_reports", {{1, "Fake Token", "", ""}}},
    {"cert_private", {{1, "Fake Token", "", ""}}},
    {"cert_label_invalid_utf8", {{1, "Fake Token", "CERT-ONE", "  Caf" + kRep + " " + kRep + " "}}},
    {"many_certs", {{1, "Fake Token", "CERT-23", "Twenty-third"}}},
    // The search.
    {"find_over_reports", {{1, "Fake Token", "", ""}}},
    {"find_init_fails", {{1, "Fake Token", "", ""}}},
    {"find_fails", {{1, "Fake Token", "", ""}}},
    {"find_final_fails", {{1, "Fake Token", "", ""}}},
    {"find_endless", {{1, "Fake Token", "", ""}}},
    {"null_find", {{1, "Fake Token", "", ""}}},
    // Null entries fail only the call that needs them; C_Finalize and
    // C_CloseSession are left out here, and the library is still unloaded.
    {"null_entries", {{1, "", "CERT-ONE", "Cert One"}}, false},
};

class DiscoverWithFakeModule : public ::testing::TestWithParam<Case> {};

// Beyond the listed tokens, the call log must show fixed arguments on every path: batches of 10
// handles per C_FindObjects, sessions opened with flags 0x4 (a serial, read-only session in PKCS
// #11) and no callbacks, slot lists limited to present tokens, and no login. A scenario that stops
// before a call leaves no lines for it, so those loops then check nothing.
TEST_P(DiscoverWithFakeModule, ListsWhatTheScenarioAllowsAndReleasesTheModule) {
  const Case& c = GetParam();
  FakeModuleRun run(c.scenario);
  const auto tokens = discover({run.path()});

  // ASSERT so that the loop below never indexes past the shorter list.
  ASSERT_EQ(tokens.size(), c.tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].module_path, run.path());
    EXPECT_EQ(tokens[i].slot_id, c.tokens[i].slot_id);
    EXPECT_EQ(tokens[i].token_label, c.tokens[i].token_label);
    EXPECT_EQ(tokens[i].cert_b64, c.tokens[i].cert_value.empty() ? "" : b64(c.tokens[i].cert_value));
    EXPECT_EQ(tokens[i].cert_label, c.tokens[i].cert_label);
  }
  EXPECT_TRUE(released_cleanly(run, c.finalize_expected));

  const auto log = run.log();
  for (const auto& line : lines_of(log, "C_FindObjects")) EXPECT_NE(line.find(" max=10 "), std::string::npos) << line;
  for (const auto& line : lines_of(log, "C_OpenSession")) EXPECT_NE(line.find(" flags=0x4 "), std::string::npos) << line;
  for (const auto& line : lines_of(log, "C_OpenSession")) {
    EXPECT_NE(line.find("application=null notify=null"), std::string::npos) << line;
  }
  for (const auto& line : lines_of(log, "C_GetSlotList")) EXPECT_NE(line.find("present=1"), std::string::npos) << line;
  EXPECT_TRUE(lines_of(log, "C_Login").empty()) << "discovery never logs in";
}

// Each scenario string becomes the test's name, so it must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, DiscoverWithFakeModule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.scenario; });

// 0x2 is CKF_OS_LOCKING_OK: the module may use the operating system's locks, and no mutex
// functions are passed.
TEST(DiscoverWithFakeModuleCalls, InitialisesWithOsLockingAndNoMutexCallbacks) {
  FakeModuleRun run("basic");
  discover({run.path()});
  const auto init = lines_of(run.log(), "C_Initialize");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0], "C_Initialize flags=0x2 mutexes=null reserved=null");
  EXPECT_EQ(lines_of(run.log(), "C_Finalize").at(0), "C_Finalize reserved=null open_sessions=0");
}

// The search uses the template CKA_CLASS (0x0) = CKO_CERTIFICATE (0x1), ends when a batch returns
// 0 handles, and is finalised before any read. CKA_VALUE (0x11) and CKA_LABEL (0x3) are each sized
// first with a null value pointer, then both are fetched in one call, and only then is the session
// closed.
TEST(DiscoverWithFakeModuleCalls, SearchesCertificatesAndReadsInTwoPasses) {
  FakeModuleRun run("basic");
  discover({run.path()});
  const std::vector<std::string> expected = {
      "C_FindObjectsInit session=1 template=0x0:0x1",
      "C_FindObjects session=1 max=10 -> 1",
      "C_FindObjects session=1 max=10 -> 0",
      "C_FindObjectsFinal session=1",
      "C_GetAttributeValue session=1 object=1001 types=0x11 values=null",
      "C_GetAttributeValue session=1 object=1001 types=0x3 values=null",
      "C_GetAttributeValue session=1 object=1001 types=0x11,0x3 values=set",
      "C_CloseSession session=1",
  };
  const auto log = run.log();
  const auto first = std::find(log.begin(), log.end(), expected.front());
  ASSERT_NE(first, log.end());
  // The calls must appear as one unbroken run, starting at the search's first line.
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

// C_FindObjectsFinal must come before the first attribute read, so every handle is known before
// any is read.
TEST(DiscoverWithFakeModuleCalls, CollectsEveryHandleBeforeReadingAny) {
  FakeModuleRun run("many_certs");
  discover({run.path()});
  const auto calls = run.calls();
  const auto log = run.log();
  // 22 empty certificates, one with a value, then the key (private, unseen): 10 + 10 + 3.
  EXPECT_EQ(lines_of(log, "C_FindObjects"),
            (std::vector<std::string>{"C_FindObjects session=1 max=10 -> 10", "C_FindObjects session=1 max=10 -> 10",
                                      "C_FindObjects session=1 max=10 -> 3", "C_FindObjects session=1 max=10 -> 0"}));
  const auto final = std::find(calls.begin(), calls.end(), "C_FindObjectsFinal");
  const auto first_read = std::find(calls.begin(), calls.end(), "C_GetAttributeValue");
  EXPECT_LT(final, first_read);
}

// When C_FindObjects fails or claims more handles than there was room for, the search is dropped
// without C_FindObjectsFinal, yet the session is still closed exactly once.
TEST(DiscoverWithFakeModuleCalls, AFailedSearchIsNotFinalised) {
  for (const std::string scenario : {"find_fails", "find_over_reports"}) {
    FakeModuleRun run(scenario);
    discover({run.path()});
    EXPECT_TRUE(lines_of(run.log(), "C_FindObjectsFinal").empty()) << scenario;
    EXPECT_EQ(lines_of(run.log(), "C_CloseSession").size(), 1u) << scenario;
  }
}

// 1001 is the first certificate handle. Once reading it fails, no other object is read.
TEST(DiscoverWithFakeModuleCalls, AFailedFirstCertificateStopsTheSearchForOthers) {
  FakeModuleRun run("cert_read_fails");
  discover({run.path()});
  for (const auto& line : lines_of(run.log(), "C_GetAttributeValue")) {
    EXPECT_NE(line.find("object=1001"), std::string::npos) << "a later certificate was tried: " << line;
  }
}

// The logged count is the room offered. The first call offers none, to learn the count. The next
// offers room for 1, and after the module reports a second slot, it is asked once more with room
// for 2.
TEST(DiscoverWithFakeModuleCalls, SlotListIsAskedAgainUntilItFits) {
  FakeModuleRun run("slot_list_grows");
  discover({run.path()});
  EXPECT_EQ(lines_of(run.log(), "C_GetSlotList"),
            (std::vector<std::string>{"C_GetSlotList present=1 list=null count=0",
                                      "C_GetSlotList present=1 list=set count=1",
                                      "C_GetSlotList present=1 list=set count=2"}));
}

// Of the nine paths, only three load the fake module: its path twice and a symbolic link to it.
// The missing file, the folder, the text file, the library without C_GetFunctionList, the path
// with an embedded NUL and the empty path are skipped without failing the call. Tokens come back
// in path order, each under the path it was found through.
TEST(DiscoverPaths, SkipsWhatIsNoModuleAndVisitsRepeatedPathsAgain) {
  FakeModuleRun run("basic");
  const std::string folder = run.folder() + "/a-folder";
  std::filesystem::create_directory(folder);
  const std::string text_file = run.folder() + "/notes.txt";
  std::ofstream(text_file) << "not a library\n";
  const std::string link = run.folder() + "/link-to-module.so";
  std::filesystem::create_symlink(run.path(), link);

  // Giving the length keeps the embedded NUL in the string, so the path cannot pass whole through
  // a C string.
  const auto tokens = discover({"/nonexistent/libnothing.so", run.path(), folder, text_file,
                                signing_test::no_entry_library_path(), std::string("bad\0path", 8), "", link,
                                run.path()});
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].module_path, run.path());
  EXPECT_EQ(tokens[1].module_path, link) << "a second path to the same module lists it under that path";
  EXPECT_EQ(tokens[2].module_path, run.path());
  for (const auto& token : tokens) EXPECT_EQ(token.cert_b64, b64("CERT-ONE"));

  // Three loads, three releases, one module at a time.
  const auto calls = run.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "load"), 3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_Finalize"), 3);
  // Counts loads minus unloads. It must be exactly 1 at each load, so each module is released
  // before the next is loaded.
  int loaded = 0;
  for (const auto& call : calls) {
    if (call == "load") {
      EXPECT_EQ(++loaded, 1);
    } else if (call == "unload") {
      --loaded;
    }
  }
  EXPECT_EQ(loaded, 0);
}

TEST(DiscoverPaths, NothingThereGivesAnEmptyList) {
  EXPECT_TRUE(discover({}).empty());
  // Paths laid out for other systems, absent here, list nothing, like any other unusable path.
  EXPECT_TRUE(discover({"/Library/Frameworks/eToken.framework/Versions/Current/libeToken.dylib",
                        "C:\\Windows\\System32\\eTPKCS11.dll"})
                  .empty());
  // An empty list serialises as an empty JSON array.
  EXPECT_EQ(nerio::to_json(discover({})).dump(), "[]");
}

// Keys must come in the order module_path, slot_id, token_label, cert_b64, cert_label. The slot id
// 18446744073709551615 (2^64 - 1) must be written as an exact unsigned integer, not rounded
// through a double.
TEST(DiscoverJson, WritesTheFiveKeysInOrderWithTheFullSlotId) {
  FakeModuleRun run("labels");
  const auto tokens = discover({run.path()});
  ASSERT_EQ(tokens.size(), 6u);
  const std::string text = nerio::to_json(tokens).dump();
  EXPECT_NE(text.find("{\"module_path\":\"" + run.path() +
                      "\",\"slot_id\":18446744073709551615,\"token_label\":\"Max Slot\",\"cert_b64\":\"\","
                      "\"cert_label\":\"\"}"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.front(), '[');
  // No newline means the serialised list is one compact line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
