// Signing against the fault-injecting module: each step's failure text, the
// calls made, and a clean release on every path.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/src/signing/pkcs11_sign.h"
#include "shell/util/base64.h"
#include "tests/unit/signing/fake_module.h"

namespace {

using signing_test::FakeModuleRun;
using signing_test::lines_of;
using signing_test::released_cleanly;

// Base64 of the plain bytes, used both for the data to sign and for the expected outputs.
std::string b64(std::string_view text) {
  return shell::base64_encode(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Moves the PIN into the SecretString that pkcs11_sign takes. The data is passed as Base64 text
// unchanged, so tests can hand in malformed text.
std::expected<nerio::SignResult, std::string> sign(const std::string& path, std::uint64_t slot, std::string pin,
                                                   const std::string& data_b64) {
  return nerio::pkcs11_sign(path, slot, shell::SecretString(std::move(pin)), data_b64);
}

// "{path}" in an expected error stands for the module path.
std::string with_path(std::string text, const std::string& path) {
  // Only the first {path} is replaced; 6 is the length of that marker.
  if (const auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path);
  return text;
}

// One signing call and its expected outcome. Fields left out keep slot 1, PIN 1234 and data hello.
// With error empty, the call must succeed, and signature and cert are compared after Base64.
// finalize_expected is false where no function list is obtained or it lacks C_Finalize.
struct Case {
  std::string name;
  std::string scenario;
  std::uint64_t slot = 1;
  std::string pin = "1234";
  std::string data = "hello";
  std::string error{};      // empty: the call succeeds
  std::string signature{};  // plain fake signature on success
  std::string cert{};       // plain certificate value on success
  bool finalize_expected = true;
};

// Test names and failure reports show the case by name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The fake module signs by returning signed-by-, the key handle, a colon and the data, so the
// expected signature shows which key was chosen. Failures are the user-facing Romanian message,
// then the PKCS #11 function and either the return value's name or a cause. In signs_binary_data
// the lengths are given because the bytes hold a NUL: 3 bytes of data, and 15 + 3 = 18 for the
// signature.
const Case kCases[] = {
    {"signs", "basic", 1, "1234", "hello", "", "signed-by-1002:hello", "CERT-ONE"},
    {"signs_empty_data", "basic", 1, "1234", "", "", "signed-by-1002:", "CERT-ONE"},
    {"signs_binary_data", "basic", 1, "1234", std::string("\0\xff\x01", 3), "",
     std::string("signed-by-1002:\0\xff\x01", 18), "CERT-ONE"},
    {"wrong_pin", "basic", 1, "0000", "hello", "PIN incorect sau login e\u015fuat: C_Login: CKR_PIN_INCORRECT"},
    {"empty_pin", "basic", 1, "", "hello", "PIN incorect sau login e\u015fuat: C_Login: CKR_PIN_INCORRECT"},
    {"pin_locked", "login_fails", 1, "1234", "hello", "PIN incorect sau login e\u015fuat: C_Login: CKR_PIN_LOCKED"},
    {"null_login", "null_login", 1, "1234", "hello",
     "PIN incorect sau login e\u015fuat: C_Login: missing from the module's function list"},
    {"slot_without_token", "basic", 2, "1234", "hello", "Tokenul selectat nu mai e disponibil."},
    {"largest_slot_id_not_there", "basic", 18446744073709551615ull, "1234", "hello",
     "Tokenul selectat nu mai e disponibil."},
    {"init_fails", "init_fails", 1, "1234", "hello", "Init PKCS#11 e\u015fuat ({path}): C_Initialize: CKR_GENERAL_ERROR"},
    {"already_initialized", "already_initialized", 1, "1234", "hello",
     "Init PKCS#11 e\u015fuat ({path}): C_Initialize: CKR_CRYPTOKI_ALREADY_INITIALIZED"},
    {"null_initialize", "null_initialize", 1, "1234", "hello",
     "Init PKCS#11 e\u015fuat ({path}): C_Initialize: missing from the module's function list"},
    {"get_function_list_fails", "get_function_list_fails", 1, "1234", "hello",
     "Modul PKCS#11 inaccesibil ({path}): C_GetFunctionList: CKR_GENERAL_ERROR", "", "", false},
    {"null_function_list", "null_function_list", 1, "1234", "hello",
     "Modul PKCS#11 inaccesibil ({path}): C_GetFunctionList: CKR_OK without a function list", "", "", false},
    {"slot_list_fails", "slot_list_fails", 1, "1234", "hello",
     "Listare sloturi e\u015fuat\u0103: C_GetSlotList: CKR_DEVICE_ERROR"},
    {"null_slot_list", "null_slot_list", 1, "1234", "hello",
     "Listare sloturi e\u015fuat\u0103: C_GetSlotList: missing from the module's function list"},
    {"slot_list_never_settles", "slot_list_never_settles", 1, "1234", "hello",
     "Listare sloturi e\u015fuat\u0103: C_GetSlotList: the slot count kept changing"},
    {"slot_list_over_reports", "slot_list_over_reports", 1, "1234", "hello",
     "Listare sloturi e\u015fuat\u0103: C_GetSlotList: reported 2 slots for room of 1"},
    {"slot_that_arrived_late", "slot_list_grows", 7, "1234", "hello",
     "Nicio cheie privat\u0103 semnatar\u0103 pe token."},
    {"open_session_fails", "open_session_fails", 1, "1234", "hello",
     "Deschidere sesiune e\u015fuat\u0103: C_OpenSession: CKR_SESSION_COUNT"},
    {"null_open_session", "null_open_session", 1, "1234", "hello",
     "Deschidere sesiune e\u015fuat\u0103: C_OpenSession: missing from the module's function list"},
    {"find_init_fails", "find_init_fails", 1, "1234", "hello",
     "C\u0103utare cheie privat\u0103 e\u015fuat\u0103: C_FindObjectsInit: CKR_OPERATION_ACTIVE"},
    {"find_fails", "find_fails", 1, "1234", "hello",
     "C\u0103utare cheie privat\u0103 e\u015fuat\u0103: C_FindObjects: CKR_DEVICE_REMOVED"},
    {"find_final_fails", "find_final_fails", 1, "1234", "hello",
     "C\u0103utare cheie privat\u0103 e\u015fuat\u0103: C_FindObjectsFinal: CKR_GENERAL_ERROR"},
    {"find_over_reports", "find_over_reports", 1, "1234", "hello",
     "C\u0103utare cheie privat\u0103 e\u015fuat\u0103: C_FindObjects: reported 11 handles for room of 10"},
    {"find_endless", "find_endless", 1, "1234", "hello",
     "C\u0103utare cheie privat\u0103 e\u015fuat\u0103: C_FindObjects: more than 100000 objects"},
    {"null_find", "null_find", 1, "1234", "hello",
     "C\u0103utare cheie privat\u0103 e\u015fuat\u0103: C_FindObjectsInit: missing from the module's function list"},
    {"no_signing_key", "no_signing_key", 1, "1234", "hello", "Nicio cheie privat\u0103 semnatar\u0103 pe token."},
    {"first_of_many_keys", "many_keys", 1, "1234", "hello", "", "signed-by-1001:hello", ""},
    {"sign_init_fails", "sign_init_fails", 1, "1234", "hello",
     "Semnare e\u015fuat\u0103: C_SignInit: CKR_KEY_TYPE_INCONSISTENT"},
    {"sign_length_fails", "sign_length_fails", 1, "1234", "hello", "Semnare e\u015fuat\u0103: C_Sign: CKR_DEVICE_ERROR"},
    {"sign_fails", "sign_fails", 1, "1234", "hello", "Semnare e\u015fuat\u0103: C_Sign: CKR_FUNCTION_FAILED"},
    {"sign_over_reports", "sign_over_reports", 1, "1234", "hello",
     "Semnare e\u015fuat\u0103: C_Sign: reported 21 bytes for room of 20"},
    {"sign_huge_length", "sign_huge_length", 1, "1234", "hello",
     "Semnare e\u015fuat\u0103: C_Sign: implausible signature length 1125899906842624"},
    {"null_sign", "null_sign", 1, "1234", "hello",
     "Semnare e\u015fuat\u0103: C_Sign: missing from the module's function list"},
    // The certificate read after login: private objects are visible, and a
    // failed read only leaves cert_b64 empty.
    {"private_cert_after_login", "cert_private", 1, "1234", "hello", "", "signed-by-1002:hello", "CERT-PRIVATE"},
    {"cert_read_fails_after_signing", "cert_read_fails", 1, "1234", "hello", "", "signed-by-1003:hello", ""},
    {"cert_empty_then_value", "cert_empty_then_value", 1, "1234", "hello", "", "signed-by-1003:hello", "CERT-TWO"},
    {"null_finalize_and_close", "null_entries", 1, "1234", "hello", "", "signed-by-1002:hello", "CERT-ONE", false},
};

class SignWithFakeModule : public ::testing::TestWithParam<Case> {};

// Successful cases compare the Base64 signature and certificate. Failing cases compare the whole
// error text, with the module path filled in. Either way, the module must be released as
// released_cleanly requires.
TEST_P(SignWithFakeModule, RepliesAsTheStepsSayAndReleasesTheModule) {
  const Case& c = GetParam();
  FakeModuleRun run(c.scenario);
  const auto result = sign(run.path(), c.slot, c.pin, b64(c.data));

  if (c.error.empty()) {
    // Printing the error makes an unexpected failure readable in the report.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->signature_b64, b64(c.signature));
    EXPECT_EQ(result->cert_b64, c.cert.empty() ? "" : b64(c.cert));
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), with_path(c.error, run.path()));
  }
  EXPECT_TRUE(released_cleanly(run, c.finalize_expected));
}

// Case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, SignWithFakeModule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Pins the arguments to PKCS #11 values: CKF_OS_LOCKING_OK (0x2) at init, and a serial read-write
// session (0x6). Login uses user type CKU_USER (1) with the 4-byte PIN. The key search asks for
// CKO_PRIVATE_KEY (0x3) with CKA_SIGN (0x108) true. The mechanism is CKM_SHA256_RSA_PKCS (0x40)
// with no parameter. C_Sign is called first without a buffer to learn the length, then with 20
// bytes of room.
TEST(SignWithFakeModuleCalls, UsesTheValuesOfTheStandardExactly) {
  FakeModuleRun run("basic");
  ASSERT_TRUE(sign(run.path(), 1, "1234", b64("hello")).has_value());
  const auto log = run.log();
  EXPECT_EQ(lines_of(log, "C_Initialize").at(0), "C_Initialize flags=0x2 mutexes=null reserved=null");
  EXPECT_EQ(lines_of(log, "C_OpenSession").at(0),
            "C_OpenSession slot=1 flags=0x6 application=null notify=null -> session=1 open=1");
  // Only the start of the login line is compared; the line goes on past pin_len.
  EXPECT_NE(lines_of(log, "C_Login").at(0).find("C_Login session=1 user=1 pin_len=4 "), std::string::npos);
  EXPECT_EQ(lines_of(log, "C_FindObjectsInit").at(0), "C_FindObjectsInit session=1 template=0x0:0x3,0x108:0x1");
  EXPECT_EQ(lines_of(log, "C_SignInit").at(0), "C_SignInit session=1 mechanism=0x40 parameter=null parameter_len=0 key=1002");
  EXPECT_EQ(lines_of(log, "C_Sign"),
            (std::vector<std::string>{"C_Sign session=1 data=set data_len=5 out=null out_len=0",
                                      "C_Sign session=1 data=set data_len=5 out=set out_len=20"}));
  // After signing, the certificate search on the same session.
  EXPECT_EQ(lines_of(log, "C_FindObjectsInit").at(1), "C_FindObjectsInit session=1 template=0x0:0x1");
}

// Consecutive repeats of a call, such as several C_FindObjects, collapse into one step, so the
// list holds the order of steps, not their counts. The certificate is looked up on the same
// session after signing, and C_Finalize follows C_CloseSession.
TEST(SignWithFakeModuleCalls, OrderOfTheSteps) {
  FakeModuleRun run("basic");
  ASSERT_TRUE(sign(run.path(), 1, "1234", b64("hello")).has_value());
  std::vector<std::string> steps;
  for (const auto& call : run.calls()) {
    if (steps.empty() || steps.back() != call) steps.push_back(call);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"load", "C_GetFunctionList", "C_Initialize", "C_GetSlotList",
                                             "C_OpenSession", "C_Login", "C_FindObjectsInit", "C_FindObjects",
                                             "C_FindObjectsFinal", "C_SignInit", "C_Sign", "C_FindObjectsInit",
                                             "C_FindObjects", "C_FindObjectsFinal", "C_GetAttributeValue",
                                             "C_CloseSession", "C_Finalize", "unload"}));
}

// An empty PIN and empty data must still be passed as non-null pointers with length 0. The first
// call fails at login in the basic scenario, yet C_Login is logged with pin_len=0 and a pointer
// not written as (nil). The second call signs empty data.
TEST(SignWithFakeModuleCalls, AnEmptyPinAndEmptyDataStillGetRealPointers) {
  FakeModuleRun run("basic");
  ASSERT_FALSE(sign(run.path(), 1, "", "").has_value());
  const auto login = lines_of(run.log(), "C_Login").at(0);
  EXPECT_NE(login.find("pin_len=0"), std::string::npos);
  EXPECT_EQ(login.find("pin_ptr=(nil)"), std::string::npos) << login;

  FakeModuleRun again("basic");
  ASSERT_TRUE(sign(again.path(), 1, "1234", "").has_value());
  for (const auto& line : lines_of(again.log(), "C_Sign")) {
    EXPECT_NE(line.find("data=set data_len=0"), std::string::npos) << line;
  }
}

// In many_keys the search collects all 25 key handles, in batches of 10, 10 and 5 until an empty
// batch, and signing uses the first handle, 1001.
TEST(SignWithFakeModuleCalls, TheFirstKeyHandleOfAllFoundSigns) {
  FakeModuleRun run("many_keys");
  ASSERT_TRUE(sign(run.path(), 1, "1234", b64("x")).has_value());
  const auto log = run.log();
  const auto finds = lines_of(log, "C_FindObjects");
  ASSERT_GE(finds.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(finds.begin(), finds.begin() + 4),
            (std::vector<std::string>{"C_FindObjects session=1 max=10 -> 10", "C_FindObjects session=1 max=10 -> 10",
                                      "C_FindObjects session=1 max=10 -> 5", "C_FindObjects session=1 max=10 -> 0"}));
  EXPECT_NE(lines_of(log, "C_SignInit").at(0).find(" key=1001"), std::string::npos);
}

// A data argument that must be rejected, with the cause expected after the common message prefix.
struct BadData {
  std::string name;
  std::string data_b64;
  std::string cause;
};

// The decoder is strict: no white space, exact padding, the standard alphabet only, and zero spare
// bits. In aGVsbG9= the last character 9 (value 61) leaves its two spare bits 01 instead of 00.
// Each bad input is rejected before the module is loaded, which the empty log shows.
TEST(SignRejectsBadData, BeforeAnyModuleIsLoaded) {
  const BadData cases[] = {
      {"line break", "aGVs\nbG8=", "invalid byte 0x0A at offset 4"},
      {"space", "aGVs bG8=", "invalid byte 0x20 at offset 4"},
      {"missing padding", "aGVsbG8", "invalid length 7: not a multiple of 4 (missing or extra padding)"},
      {"URL-safe minus", "-_8=", "invalid character '-' at offset 0"},
      {"URL-safe underscore", "a_8=", "invalid character '_' at offset 1"},
      {"spare bits", "aGVsbG9=", "non-zero spare bits in the last character at offset 6"},
  };
  for (const auto& c : cases) {
    FakeModuleRun run("basic");
    const auto result = sign(run.path(), 1, "1234", c.data_b64);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), "Date de semnat invalide: " + c.cause) << c.name;
    EXPECT_TRUE(run.log().empty()) << c.name << ": the module was loaded";
  }
}

// Each unusable path fails with the prefix, the path as given, "): " and a non-empty cause. The
// fake module itself is never loaded here, so its log stays empty.
TEST(SignPaths, WhatIsNoModuleIsReportedWithItsPath) {
  FakeModuleRun run("basic");
  const std::string folder = run.folder() + "/a-folder";
  std::filesystem::create_directory(folder);
  const std::string text_file = run.folder() + "/notes.txt";
  std::ofstream(text_file) << "not a library\n";

  const std::string prefix = "Modul PKCS#11 inaccesibil (";
  // The NUL path is built with its length so the NUL stays in it and appears in the error as
  // given.
  for (const std::string& path : {std::string("/nonexistent/libnothing.so"), folder, text_file,
                                  signing_test::no_entry_library_path(), std::string("bad\0path", 8)}) {
    const auto result = sign(path, 1, "1234", b64("hello"));
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_TRUE(result.error().starts_with(prefix + path + "): ")) << result.error();
    EXPECT_GT(result.error().size(), prefix.size() + path.size() + 3) << "a cause follows";
  }
  // prefix + path + 3 is the offset just after "): ", so the cause for a library without the entry
  // point starts with C_GetFunctionList.
  EXPECT_EQ(sign(signing_test::no_entry_library_path(), 1, "1234", "").error().find("C_GetFunctionList"),
            prefix.size() + signing_test::no_entry_library_path().size() + 3);
  EXPECT_EQ(sign("", 1, "1234", "").error(), "Modul PKCS#11 inaccesibil (): empty path");
  EXPECT_TRUE(run.log().empty());
}

}  // namespace
