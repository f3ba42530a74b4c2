// Discovery and signing against real SoftHSM2 tokens; every signature is
// checked by openssl.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "desktop/src/signing/pkcs11_discover.h"
#include "desktop/src/signing/pkcs11_sign.h"
#include "desktop/src/signing/token_json.h"
#include "shell/util/base64.h"
#include "tests/unit/signing/softhsm_tokens.h"

namespace {

using signing_test::kSoftHsmModule;
using signing_test::kUserPin;
using signing_test::SoftHsmTokens;

// `.value()` throws when decoding fails, so a malformed reply ends the test instead of yielding an
// empty vector.
std::string b64(const std::vector<std::uint8_t>& bytes) { return shell::base64_encode(bytes); }
std::vector<std::uint8_t> unb64(const std::string& text) { return shell::base64_decode(text).value(); }
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A scratch folder for one test.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "signing-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so after success `pattern` holds the
    // created folder's path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::expected<nerio::SignResult, std::string> sign(std::uint64_t slot, std::string pin, const std::string& data_b64,
                                                   const std::string& module = kSoftHsmModule) {
  return nerio::pkcs11_sign(module, slot, shell::SecretString(std::move(pin)), data_b64);
}

class SoftHsm : public ::testing::Test {
 protected:
  // get() also resets SOFTHSM2_CONF, undoing any test that pointed it at a store of its own.
  void SetUp() override { tokens = &SoftHsmTokens::get(); }
  const SoftHsmTokens* tokens = nullptr;
  Scratch scratch;
};

TEST_F(SoftHsm, DiscoveryListsEverySlotWithItsPublicCertificate) {
  const auto found = nerio::pkcs11_discover({kSoftHsmModule});
  ASSERT_TRUE(found.has_value());

  std::vector<std::uint64_t> order;
  for (const auto& token : *found) order.push_back(token.slot_id);
  EXPECT_EQ(order, tokens->slot_order()) << "every slot with a token, in the module's order";

  struct Expected {
    std::string cert_file;  // "" for no certificate
    std::string cert_label;
  };
  const std::map<std::string, Expected> expected = {
      {"public", {"public.cert.der", "public-cert"}},
      {"private-cert", {"", ""}},  // a private object is not visible without login
      {"two-keys", {"first.cert.der", "first-cert"}},
      {"no-sign-key", {"nosign.cert.der", "decrypt-cert"}},
      {"no-cert", {"", ""}},
      {"", {"", ""}},  // SoftHSM's spare, uninitialised token
  };
  // Together with the lookup below, this checks that discovery reports no tokens beyond the six
  // labels expected.
  ASSERT_EQ(found->size(), expected.size());
  for (const auto& token : *found) {
    SCOPED_TRACE(token.token_label);
    EXPECT_EQ(token.module_path, kSoftHsmModule);
    ASSERT_TRUE(expected.contains(token.token_label));
    const Expected& e = expected.at(token.token_label);
    EXPECT_EQ(token.slot_id, tokens->slot_of(token.token_label));
    // Discovery's certificate is the base64 of the DER file the token was loaded from, byte for
    // byte.
    EXPECT_EQ(token.cert_b64, e.cert_file.empty() ? "" : b64(signing_test::read_file(tokens->file(e.cert_file))));
    EXPECT_EQ(token.cert_label, e.cert_label);
  }
}

TEST_F(SoftHsm, DiscoveryVisitsEachPathGivenAndSkipsTheRest) {
  const std::string link = scratch.path() + "/softhsm-link.so";
  std::filesystem::create_symlink(kSoftHsmModule, link);
  const auto found = nerio::pkcs11_discover(
      {"/nonexistent/opensc-pkcs11.so", kSoftHsmModule, scratch.path(), link, kSoftHsmModule});
  ASSERT_TRUE(found.has_value());
  const std::size_t per_path = tokens->slot_order().size();
  // The nonexistent path and the folder are skipped. The module, the link and the module again
  // each yield the full slot list, so the same path given twice is visited twice.
  ASSERT_EQ(found->size(), 3 * per_path);
  for (std::size_t i = 0; i < found->size(); ++i) {
    // The second block belongs to the symlink and reports the link as given, not the path it
    // resolves to.
    EXPECT_EQ((*found)[i].module_path, i / per_path == 1 ? link : std::string(kSoftHsmModule));
    EXPECT_EQ((*found)[i].slot_id, tokens->slot_order()[i % per_path]);
  }

  const std::string json = nerio::to_json(*found).dump();
  // Checks that slot_id is written as a number and is followed directly by token_label in the
  // serialised list.
  EXPECT_NE(json.find("\"slot_id\":" + std::to_string(tokens->slot_of("public")) + ",\"token_label\":\"public\","),
            std::string::npos);
}

struct SignCase {
  std::string name;
  std::string token;
  std::string data;
  std::string cert_file;  // the certificate expected back ("" for none)
};

// Test names and failure reports show the case by name.
void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

class SoftHsmSigning : public SoftHsm, public ::testing::WithParamInterface<SignCase> {};

TEST_P(SoftHsmSigning, SignaturesVerifyAgainstTheCertificateReturned) {
  const SignCase& c = GetParam();
  const auto result = sign(tokens->slot_of(c.token), kUserPin, b64(bytes(c.data)));
  ASSERT_TRUE(result.has_value()) << result.error();

  // A 256-byte signature (a 2048-bit RSA key) is ceil(256 / 3) = 86 base64 groups of 4, which is
  // 344 characters.
  EXPECT_EQ(result->signature_b64.size(), 344u);
  const auto signature = unb64(result->signature_b64);
  EXPECT_EQ(signature.size(), 256u);

  const auto cert = unb64(result->cert_b64);
  EXPECT_EQ(cert, signing_test::read_file(tokens->file(c.cert_file)));
  EXPECT_TRUE(signing_test::verifies_with_certificate(cert, bytes(c.data), signature, scratch.path()));
  // Appending one byte must break verification, so the check cannot pass for any data.
  EXPECT_FALSE(signing_test::verifies_with_certificate(cert, bytes(c.data + "!"), signature, scratch.path()))
      << "a signature over other data must not verify";
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, SoftHsmSigning,
    ::testing::Values(SignCase{"public_cert", "public", "contract 2024/117, version 3", "public.cert.der"},
                      SignCase{"empty_data", "public", "", "public.cert.der"},
                      SignCase{"binary_data", "public", std::string("\0\x01\xfe\xff", 4), "public.cert.der"},
                      // Discovery reported no certificate here; after login it is seen.
                      SignCase{"private_cert", "private-cert", "hello", "private.cert.der"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SoftHsm, WithTwoSigningKeysOneOfThemSigns) {
  const auto data = bytes("two keys");
  const auto result = sign(tokens->slot_of("two-keys"), kUserPin, b64(data));
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto signature = unb64(result->signature_b64);
  // SoftHSM does not promise an order of its handles; exactly one key made
  // the signature. That it is the first handle found is shown with the fake module.
  const bool first = signing_test::verifies_with_public_key(tokens->file("first.pub.pem"), data, signature, scratch.path());
  const bool second = signing_test::verifies_with_public_key(tokens->file("second.pub.pem"), data, signature, scratch.path());
  EXPECT_NE(first, second);
  // The certificate returned is the first key's, whichever key SoftHSM used.
  EXPECT_EQ(unb64(result->cert_b64), signing_test::read_file(tokens->file("first.cert.der")));
}

TEST_F(SoftHsm, WithoutACertificateTheSignatureComesAlone) {
  const auto data = bytes("no certificate");
  const auto result = sign(tokens->slot_of("no-cert"), kUserPin, b64(data));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->cert_b64, "");
  EXPECT_TRUE(signing_test::verifies_with_public_key(tokens->file("nocert.pub.pem"), data,
                                                     unb64(result->signature_b64), scratch.path()));
  // A signature without a certificate still serialises both keys, with cert_b64 empty.
  EXPECT_EQ(nerio::to_json(*result).dump(), "{\"signature_b64\":\"" + result->signature_b64 + "\",\"cert_b64\":\"\"}");
}

struct Refusal {
  std::string name;
  std::string token;  // "" for a slot id that never held a token
  std::string pin;
  std::string data_b64;
  std::string error;  // the whole text, or the fixed part followed by "..."
};

// Test names and failure reports show the case by name.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class SoftHsmRefusals : public SoftHsm, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SoftHsmRefusals, AnswerWithTheirMessage) {
  const Refusal& r = GetParam();
  // An empty token name stands for slot id 0x5eed, a slot that never held a token.
  const auto result = sign(r.token.empty() ? 0x5eed : tokens->slot_of(r.token), r.pin, r.data_b64);
  ASSERT_FALSE(result.has_value());
  // An expected text ending in "..." is matched as a prefix with the dots removed. Any other
  // expected text must match exactly.
  if (r.error.ends_with("...")) {
    EXPECT_TRUE(result.error().starts_with(r.error.substr(0, r.error.size() - 3))) << result.error();
  } else {
    EXPECT_EQ(result.error(), r.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftHsmRefusals,
    ::testing::Values(
        Refusal{"wrong_pin", "public", "4321", "aGVsbG8=", "PIN incorect sau login e\u015fuat: C_Login: CKR_PIN_INCORRECT"},
        Refusal{"empty_pin", "public", "", "aGVsbG8=", "PIN incorect sau login e\u015fuat: C_Login: CKR_..."},
        Refusal{"no_key_may_sign", "no-sign-key", kUserPin, "aGVsbG8=",
                "Nicio cheie privat\u0103 semnatar\u0103 pe token."},
        Refusal{"slot_never_had_a_token", "", kUserPin, "aGVsbG8=", "Tokenul selectat nu mai e disponibil."},
        Refusal{"line_break", "public", kUserPin, "aGVs\nbG8=", "Date de semnat invalide: ..."},
        Refusal{"space", "public", kUserPin, "aGVs bG8=", "Date de semnat invalide: ..."},
        Refusal{"missing_padding", "public", kUserPin, "aGVsbG8", "Date de semnat invalide: ..."},
        Refusal{"url_safe", "public", kUserPin, "-_-_", "Date de semnat invalide: ..."},
        Refusal{"spare_bits", "public", kUserPin, "aGVsbG9=", "Date de semnat invalide: ..."}),
    [](const auto& info) { return info.param.name; });

TEST_F(SoftHsm, AMissingModulePathIsReportedNotSkipped) {
  // sign reports a module path that cannot be loaded as an error, while discovery skips such
  // paths.
  const auto result = sign(tokens->slot_of("public"), kUserPin, "aGVsbG8=", "/usr/lib/nonexistent/libtoken.so");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Modul PKCS#11 inaccesibil (/usr/lib/nonexistent/libtoken.so): "))
      << result.error();
}

TEST_F(SoftHsm, ATokenRemovedSinceDiscoveryIsNoLongerAvailable) {
  // A token store of its own, so the shared tokens stay untouched.
  const std::string conf = scratch.path() + "/softhsm2.conf";
  std::filesystem::create_directory(scratch.path() + "/tokens");
  signing_test::write_file(conf, bytes("directories.tokendir = " + scratch.path() + "/tokens\nobjectstore.backend = file\n"
                                       "log.level = ERROR\nslots.removable = false\n"));
  // SoftHSM reads this variable, so the module loaded from here on sees only the scratch token
  // store.
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  const std::string env = "SOFTHSM2_CONF=" + signing_test::shell_quote(conf) + " ";
  ASSERT_EQ(signing_test::run_command(env + "softhsm2-util --init-token --free --label gone --so-pin 87654321 --pin 1234")
                .status,
            0);

  const auto found = nerio::pkcs11_discover({kSoftHsmModule});
  ASSERT_TRUE(found.has_value());
  const auto gone = std::find_if(found->begin(), found->end(), [](const auto& t) { return t.token_label == "gone"; });
  ASSERT_NE(gone, found->end());

  // The token is deleted after discovery has reported its slot, so the slot id passed to sign is
  // stale.
  ASSERT_EQ(signing_test::run_command(env + "softhsm2-util --delete-token --token gone").status, 0);
  const auto result = sign(gone->slot_id, kUserPin, "aGVsbG8=");
  // Restores the shared tokens before any assertion, so a failing ASSERT cannot leave
  // SOFTHSM2_CONF pointing at the scratch store that Scratch deletes.
  SoftHsmTokens::get();  // back to the shared tokens
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Tokenul selectat nu mai e disponibil.");
}

TEST_F(SoftHsm, RepeatedCallsStartFromScratch) {
  // Each call loads, initialises, finalises and unloads: nothing is left
  // initialised to make the next C_Initialize answer "already initialised".
  for (int i = 0; i < 3; ++i) {
    // A failed login comes first, so a module left initialised after an error would show up in the
    // calls that follow. Signing empty data must also succeed.
    ASSERT_TRUE(sign(tokens->slot_of("public"), "wrong", "").error().starts_with("PIN incorect"));
    ASSERT_TRUE(sign(tokens->slot_of("public"), kUserPin, "").has_value());
    ASSERT_EQ(nerio::pkcs11_discover({kSoftHsmModule})->size(), tokens->slot_order().size());
  }
}

}  // namespace
