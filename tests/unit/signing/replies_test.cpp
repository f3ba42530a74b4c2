// The replies' JSON forms and the names of PKCS #11 return values.

#include <gtest/gtest.h>

#include "desktop/src/signing/messages.h"
#include "desktop/src/signing/pkcs11_call.h"
#include "desktop/src/signing/token_json.h"

namespace {

TEST(TokenJson, KeepsFieldOrderAndAll64BitsOfTheSlotId) {
  const nerio::TokenInfo token{"/usr/lib/x.so", 18446744073709551615ull, "Tok \"1\"\\", "QUJD", "Label\n\x01"};
  EXPECT_EQ(nerio::to_json(token).dump(),
            "{\"module_path\":\"/usr/lib/x.so\",\"slot_id\":18446744073709551615,\"token_label\":\"Tok \\\"1\\\"\\\\\","
            "\"cert_b64\":\"QUJD\",\"cert_label\":\"Label\\n\\u0001\"}");
  const nerio::TokenInfo empty{};
  EXPECT_EQ(nerio::to_json(empty).dump(),
            "{\"module_path\":\"\",\"slot_id\":0,\"token_label\":\"\",\"cert_b64\":\"\",\"cert_label\":\"\"}");
  // An empty list is "[]". Below, elements are joined by a bare comma, with no spaces.
  EXPECT_EQ(nerio::to_json(std::vector<nerio::TokenInfo>{}).dump(), "[]");
  const std::string one = nerio::to_json(empty).dump();
  std::string two = "[";
  two.append(one).append(",").append(one).append("]");
  EXPECT_EQ(nerio::to_json(std::vector<nerio::TokenInfo>{empty, empty}).dump(), two);
}

TEST(TokenJson, NonAsciiIsWrittenAsUtf8) {
  const nerio::TokenInfo token{"/m", 1, "Semn\xC4\x83tur\xC4\x83", "", ""};
  EXPECT_NE(nerio::to_json(token).dump().find("Semn\xC4\x83tur\xC4\x83"), std::string::npos);
}

TEST(SignResultJson, HasTheTwoKeysInOrder) {
  EXPECT_EQ(nerio::to_json(nerio::SignResult{"c2ln", "Y2VydA=="}).dump(),
            "{\"signature_b64\":\"c2ln\",\"cert_b64\":\"Y2VydA==\"}");
  EXPECT_EQ(nerio::to_json(nerio::SignResult{"c2ln", ""}).dump(), "{\"signature_b64\":\"c2ln\",\"cert_b64\":\"\"}");
}

TEST(ReturnValueNames, NameKnownValuesAndShowOthersInHex) {
  EXPECT_EQ(nerio::rv_name(CKR_OK), "CKR_OK");
  EXPECT_EQ(nerio::rv_name(CKR_PIN_INCORRECT), "CKR_PIN_INCORRECT");
  EXPECT_EQ(nerio::rv_name(0x191), "CKR_CRYPTOKI_ALREADY_INITIALIZED");
  EXPECT_EQ(nerio::rv_name(CKR_BUFFER_TOO_SMALL), "CKR_BUFFER_TOO_SMALL");
  EXPECT_EQ(nerio::rv_name(CKR_FUNCTION_REJECTED), "CKR_FUNCTION_REJECTED");
  // Values at or above CKR_VENDOR_DEFINED (0x80000000) are shown as an offset from it: 0x8000002a
  // gives +0x2a.
  EXPECT_EQ(nerio::rv_name(0x8000002aUL), "CKR_VENDOR_DEFINED+0x2a");
  EXPECT_EQ(nerio::rv_name(0x1234), "unknown CK_RV 0x1234");
  // cause() joins the function name and the return value's name. When the third field is true, the
  // missing-function text replaces the return value.
  EXPECT_EQ((nerio::CallOutcome{"C_Login", CKR_PIN_LOCKED, false}.cause()), "C_Login: CKR_PIN_LOCKED");
  EXPECT_EQ((nerio::CallOutcome{"C_Sign", CKR_FUNCTION_NOT_SUPPORTED, true}.cause()),
            "C_Sign: missing from the module's function list");
}

TEST(Messages, UseCedillaS) {
  // "eşuat" is written with U+015F (0xC5 0x9F), never U+0219.
  for (const std::string_view text : {nerio::kInitFailed, nerio::kSlotListFailed, nerio::kOpenSessionFailed,
                                      nerio::kLoginFailed, nerio::kKeySearchFailed, nerio::kSignFailed}) {
    EXPECT_NE(text.find("e\xC5\x9F" "uat"), std::string_view::npos) << text;
    EXPECT_EQ(text.find("\xC8\x99"), std::string_view::npos) << text;
  }
  EXPECT_EQ(nerio::kKeySearchFailed, "C\xC4\x83utare cheie privat\xC4\x83 e\xC5\x9Fuat\xC4\x83: ");
  EXPECT_EQ(nerio::kNoSigningKey, "Nicio cheie privat\xC4\x83 semnatar\xC4\x83 pe token.");
}

}  // namespace
