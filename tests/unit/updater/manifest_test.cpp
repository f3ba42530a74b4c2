// Reading the update manifest: what a release publishes and every way it can be wrong.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scratch.h"
#include "shell/plugins/updater/manifest.h"
#include "shell/util/base64.h"

namespace {

using namespace shell::updater;
using namespace updater_test;
using Json = nlohmann::ordered_json;

// Checks parse_update_manifest against a manifest rebuilt for every test in SetUp, whose
// linux-x86_64 entry carries a real minisign signature of a scratch package, Base64-encoded, so
// that a successful parse also yields a readable MinisignSignature. The parse helper dumps a JSON
// value to text and always asks for linux-x86_64, the platform the first test also expects
// current_platform to report. One test reads the good manifest and lenient variants of it. Another
// edits one field at a time in a copy and matches each error by prefix. A last test checks
// is_https_url on its own.
class Manifest : public ::testing::Test {
 protected:
  // Order matters here: the key pair must exist before signing, and minisign can only sign the
  // package once it has been written. signature_text_ keeps the raw .minisig text so tests can
  // parse it directly and compare.
  void SetUp() override {
    auto key = make_key_pair(scratch_, "release");
    write_file(scratch_.path("package"), "the new executable");
    signature_text_ = sign(key, scratch_.path("package"));
    // The "signature" field holds the Base64 of the whole .minisig file text, not only its
    // signature line. ordered_json keeps keys in insertion order, so the dumped text follows this
    // layout.
    manifest_ = {{"version", "1.4.0"},
                 {"notes", "Facturi mai rapide"},
                 {"pub_date", "2026-05-04T10:00:00Z"},
                 {"platforms",
                  {{"linux-x86_64",
                    {{"url", "https://updates.nerio.ro/desktop/nerio-1.4.0-linux-x86_64"},
                     {"signature", shell::base64_encode(bytes_of(signature_text_))}}}}}};
  }
  // The platform is fixed, so every test here reads only the linux-x86_64 entry.
  std::expected<UpdateManifest, std::string> parse(const Json& j) { return parse_update_manifest(j.dump(), "linux-x86_64"); }

  Scratch scratch_;
  std::string signature_text_;
  Json manifest_;
};

TEST_F(Manifest, ReadsTheReleaseAndThisPlatformsPackage) {
  EXPECT_EQ(current_platform(), "linux-x86_64");
  auto m = parse(manifest_);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version_text, "1.4.0");
  // "1.4.0" is split into numeric parts, so minor is 4.
  EXPECT_EQ(m->version.minor, 4u);
  EXPECT_EQ(m->notes, "Facturi mai rapide");
  EXPECT_EQ(m->pub_date, "2026-05-04T10:00:00Z");
  EXPECT_EQ(m->url, "https://updates.nerio.ro/desktop/nerio-1.4.0-linux-x86_64");
  // Equal trusted comments show that the Base64 field decoded and parsed to the same signature as
  // the file text itself.
  EXPECT_EQ(m->signature.trusted_comment, MinisignSignature::parse(signature_text_)->trusted_comment);

  // Notes and date may be left out; other platforms and unknown keys are ignored.
  Json lean = manifest_;
  // Leaving notes out yields an empty string, while a JSON null pub_date yields an empty optional.
  lean.erase("notes");
  lean["pub_date"] = nullptr;
  // The darwin entry has no signature and is still accepted, so only the requested platform's
  // entry is checked.
  lean["platforms"]["darwin-x86_64"] = {{"url", "http://elsewhere"}};
  lean["extra"] = 1;
  m = parse(lean);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->notes, "");
  EXPECT_FALSE(m->pub_date);

  // Fractional seconds with an offset, a lowercase t with a leap second 60, and a space with a
  // lowercase z are all accepted.
  for (const char* date : {"2026-05-04T10:00:00.123+03:00", "2026-12-31t23:59:60-11:30", "2026-05-04 10:00:00z"}) {
    Json j = manifest_;
    j["pub_date"] = date;
    EXPECT_TRUE(parse(j)) << date;
  }
}

TEST_F(Manifest, EveryFaultGetsAClearError) {
  // Each call starts from a fresh copy of the valid manifest and applies one edit. It returns text
  // rather than JSON, so these cases sit beside raw strings such as "" that are not JSON at all.
  auto with = [&](auto change) {
    Json j = manifest_;
    change(j);
    return j.dump();
  };
  // Returns a reference into the copy, so edits land in the platform entry itself.
  auto entry = [](Json& j) -> Json& { return j["platforms"]["linux-x86_64"]; };
  // Valid Base64 of text that is not a minisign signature: it passes decoding and fails signature
  // parsing.
  std::string bad_signature_file = shell::base64_encode(bytes_of("untrusted comment: x\nnot a signature\n"));
  // The version cases show a missing patch, a leading v, a space in a pre-release and a numeric
  // pre-release with a leading zero all being rejected. The url cases use their own message,
  // without "malformed", for http, file, an empty host and a relative path.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "the update manifest is malformed: it is not JSON"},
      {"{\"version\": \"1.4.0\",", "the update manifest is malformed: it is not JSON"},
      {"[]", "the update manifest is malformed: it is not a JSON object"},
      {with([](Json& j) { j.erase("version"); }), "the update manifest is malformed: \"version\" is missing or not a string"},
      {with([](Json& j) { j["version"] = 140; }), "the update manifest is malformed: \"version\" is missing or not a string"},
      {with([](Json& j) { j["version"] = "1.4"; }), "the update manifest is malformed: \"version\" is not a semantic version: 1.4"},
      {with([](Json& j) { j["version"] = "v1.4.0"; }), "the update manifest is malformed: \"version\" is not a semantic version: v1.4.0"},
      {with([](Json& j) { j["version"] = "1.4.0-rc 1"; }), "the update manifest is malformed: \"version\" is not a semantic version: 1.4.0-rc 1"},
      {with([](Json& j) { j["version"] = "1.4.0-01"; }), "the update manifest is malformed: \"version\" is not a semantic version: 1.4.0-01"},
      {with([](Json& j) { j["notes"] = Json::array(); }), "the update manifest is malformed: \"notes\" is not a string"},
      {with([](Json& j) { j["pub_date"] = "4 May 2026"; }), "the update manifest is malformed: \"pub_date\" is not an RFC 3339 date and time"},
      {with([](Json& j) { j["pub_date"] = "2026-13-04T10:00:00Z"; }), "the update manifest is malformed: \"pub_date\" is not an RFC 3339 date and time"},
      {with([](Json& j) { j["pub_date"] = "2026-05-04T10:00:00"; }), "the update manifest is malformed: \"pub_date\" is not an RFC 3339 date and time"},
      {with([](Json& j) { j.erase("platforms"); }), "the update manifest is malformed: \"platforms\" is missing or not an object"},
      {with([](Json& j) { j["platforms"] = Json::array(); }), "the update manifest is malformed: \"platforms\" is missing or not an object"},
      {with([](Json& j) { j["platforms"].erase("linux-x86_64"); }), "the update manifest has no package for linux-x86_64"},
      {with([&](Json& j) { entry(j) = "https://x"; }), "the update manifest is malformed: the \"linux-x86_64\" entry is not an object"},
      {with([&](Json& j) { entry(j).erase("url"); }), "the update manifest is malformed: the package's \"url\" is missing or not a string"},
      {with([&](Json& j) { entry(j)["url"] = "http://updates.nerio.ro/p"; }), "the update package's address is not https: http://updates.nerio.ro/p"},
      {with([&](Json& j) { entry(j)["url"] = "file:///etc/passwd"; }), "the update package's address is not https: file:///etc/passwd"},
      {with([&](Json& j) { entry(j)["url"] = "https:///p"; }), "the update package's address is not https: https:///p"},
      {with([&](Json& j) { entry(j)["url"] = "/desktop/p"; }), "the update package's address is not https: /desktop/p"},
      {with([&](Json& j) { entry(j).erase("signature"); }), "the update manifest is malformed: the package's \"signature\" is missing or not a string"},
      {with([&](Json& j) { entry(j)["signature"] = "not base64!"; }), "the update manifest is malformed: the package's \"signature\" is not Base64: "},
      {with([&](Json& j) { entry(j)["signature"] = bad_signature_file; }), "the update manifest is malformed: the package's \"signature\": not a minisign signature: "},
  };
  for (const auto& c : cases) {
    auto m = parse_update_manifest(c.text, "linux-x86_64");
    ASSERT_FALSE(m) << c.text;
    // Errors are compared by prefix because the Base64 and minisign errors end with a detail these
    // cases do not pin.
    EXPECT_TRUE(m.error().starts_with(c.error)) << "got: " << m.error() << "\nwanted: " << c.error;
  }
}

// The scheme is matched case-insensitively, and an IP host with a port passes. An empty host,
// missing slashes, a leading space, a bare "//" and an empty user part before the host are
// refused.
TEST(HttpsUrl, OnlyAbsoluteHttpsAddressesWithAHost) {
  for (const char* ok : {"https://updates.nerio.ro/desktop/latest.json", "HTTPS://host/p", "https://127.0.0.1:8443/x"})
    EXPECT_TRUE(is_https_url(ok)) << ok;
  for (const char* bad : {"", "https://", "https:///p", "http://host/p", "https:host/p", "ftp://host/p", "//host/p",
                          " https://host/p", "https://@host/p"})
    EXPECT_FALSE(is_https_url(bad)) << bad;
}

}  // namespace
