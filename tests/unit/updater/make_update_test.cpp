// The release tool: its package and manifest are what the updater reads and accepts, and
// it refuses, before signing, an executable that is not the release it would publish.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "scratch.h"
#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/release_check.h"
#include "shell/util/base64.h"

namespace {

using namespace shell::updater;
using namespace updater_test;

// Runs a command line; its exit status and what it wrote to standard error.
struct Outcome {
  int status;
  std::string error;
};
// The command's stdin is /dev/null and its stdout is discarded, so only stderr is kept, in
// error_file; a command ended by a signal rather than an exit gives status -1.
Outcome run_capturing(const std::string& command, const std::string& error_file) {
  int status = std::system((command + " </dev/null >/dev/null 2>'" + error_file + "'").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(error_file)};
}

// The fixture executable carries the mark the build writes: version 1.4.0 and the public
// half of FIXTURE_SECRET_KEY.
class MakeUpdate : public ::testing::Test {
 protected:
  // Each test works on its own copy of the marked fixture in scratch space, so stripping or
  // rewriting it leaves the fixture intact; the key pair starts with only its secret file.
  void SetUp() override {
    key_ = KeyPair{"", FIXTURE_SECRET_KEY};
    executable_ = scratch_.path("nerio");
    std::filesystem::copy_file(MARKED_FIXTURE, executable_);
  }
  Outcome make_from(const std::string& executable, const std::string& version, const std::string& url,
                    const std::string& out, const std::string& secret_key) {
    // Every argument is single-quoted for the shell; the notes carry typographic quotes and
    // diacritics so the manifest is seen to keep non-ASCII text unchanged.
    return run_capturing("'" + std::string(MAKE_UPDATE) + "' --executable '" + executable + "' --version '" + version +
                             "' --notes 'Facturi mai rapide, „ghilimele” și diacritice' --url '" + url +
                             "' --secret-key '" + secret_key + "' --out '" + out + "'",
                         scratch_.path("stderr"));
  }
  bool make(const std::string& version, const std::string& url, const std::string& out) {
    // Only exit status 0 counts as success; the error text stays in the scratch stderr file, which
    // each call overwrites.
    return make_from(executable_, version, url, out, key_.secret_file).status == 0;
  }
  Scratch scratch_;
  KeyPair key_;
  std::string executable_;
};

TEST_F(MakeUpdate, WritesAManifestAndAPackageThatTheUpdaterAccepts) {
  const std::string out = scratch_.path("release");
  ASSERT_TRUE(make("1.4.0", "https://updates.nerio.ro/desktop/", out));
  const std::string package = out + "/nerio-1.4.0-linux-x86_64";
  // The package is the executable byte for byte, and its permission bits must be exactly 0755.
  EXPECT_EQ(read_file(package), read_file(executable_));
  struct stat st;
  ASSERT_EQ(stat(package.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out)) files.push_back(e.path().filename());
  // Directory order is unspecified, so the names are sorted before comparing; exactly these two
  // files may be written.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"latest.json", "nerio-1.4.0-linux-x86_64"}));

  const std::string text = read_file(out + "/latest.json");
  // ordered_json keeps the keys in file order, which lets the next check require version, notes,
  // pub_date and platforms in that order.
  auto json = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "notes", "pub_date", "platforms"}));
  EXPECT_EQ(json["notes"], "Facturi mai rapide, „ghilimele” și diacritice");

  auto manifest = parse_update_manifest(text, current_platform());
  ASSERT_TRUE(manifest) << manifest.error() << "\n" << text;
  EXPECT_EQ(manifest->version_text, "1.4.0");
  // The package name is appended to the given base URL, which ends in a slash.
  EXPECT_EQ(manifest->url, "https://updates.nerio.ro/desktop/nerio-1.4.0-linux-x86_64");
  ASSERT_TRUE(manifest->pub_date);
  const std::string public_file = scratch_.path("release.pub");
  // minisign -R recreates the public key from the secret key, since the fixture pair carries no
  // public file.
  ASSERT_TRUE(run("minisign -R -s '" + key_.secret_file + "' -p '" + public_file + "'"));
  auto key = MinisignPublicKey::parse(read_file(public_file));
  ASSERT_TRUE(key);
  auto bytes = bytes_of(read_file(package));
  auto verified = minisign_verify(*key, manifest->signature, bytes);
  EXPECT_TRUE(verified) << verified.error();
  EXPECT_TRUE(manifest->signature.prehashed);
  // The trusted comment names the release as the updater requires it.
  EXPECT_EQ(manifest->signature.trusted_comment, "version:1.4.0 file:nerio-1.4.0-linux-x86_64");
  // An installed 1.3.3 is older than the signed 1.4.0, so the release is expected to pass the
  // updater's own check.
  auto release = check_signed_release(*key, manifest->signature, manifest->version_text,
                                      *shell::SemanticVersion::parse("1.3.3"));
  EXPECT_TRUE(release) << release.error();
  key_.public_file = public_file;

  // The minisign command agrees, with the signature file taken from the manifest.
  std::string signature_file = scratch_.path("package.minisig");
  // The manifest's signature is the base64 of a whole signature file; its decoded bytes are
  // written out so the command-line verifier checks the package apart from the updater's code.
  auto signature = shell::base64_decode(json["platforms"]["linux-x86_64"]["signature"].get<std::string>());
  ASSERT_TRUE(signature);
  write_file(signature_file, std::string(signature->begin(), signature->end()));
  EXPECT_TRUE(run("minisign -V -p '" + key_.public_file + "' -m '" + package + "' -x '" + signature_file + "'"));
}

// The mark lives in a section that stripping keeps.
TEST_F(MakeUpdate, AStrippedExecutableKeepsItsMark) {
  // Stripping rewrites the executable in place, so the package must then equal the stripped file.
  ASSERT_TRUE(run("strip '" + executable_ + "'"));
  const std::string out = scratch_.path("release");
  ASSERT_TRUE(make("1.4.0", "https://updates.nerio.ro/desktop/", out)) << read_file(scratch_.path("stderr"));
  EXPECT_EQ(read_file(out + "/nerio-1.4.0-linux-x86_64"), read_file(executable_));
}

// Each executable the tool must not publish, with what it says; nothing is written.
TEST_F(MakeUpdate, RefusesAnExecutableThatIsNotTheReleaseBeforeSigning) {
  const KeyPair other = make_key_pair(scratch_, "other");
  std::string other_id = read_file(other.public_file);
  // The key id is the 16 characters after "key " in the public key file, used after the loop to
  // check that the refusal names the other key.
  other_id = other_id.substr(other_id.find("key ") + 4, 16);
  const std::string unmarked = scratch_.path("unmarked"), text = scratch_.path("script");
  // A copy without the mark section and a shell script serve as executables that carry no mark or
  // are not ELF at all.
  ASSERT_TRUE(run("objcopy --remove-section .nerio.release '" + executable_ + "' '" + unmarked + "'"));
  write_file(text, "#!/bin/sh\necho a script\n");
  struct Case {
    std::string name, executable, version, secret_key, error;
  };
  // Messages are matched by prefix, so the key case checks only the start of its sentence; its
  // ending with the other key's id is checked after the loop.
  const std::vector<Case> cases = {
      {"another version", executable_, "1.4.1", key_.secret_file,
       "make-update: " + executable_ + " is version 1.4.0, not --version 1.4.1: set the version in "
       "desktop/nerio.conf.json and build again"},
      {"an older version", executable_, "1.3.9", key_.secret_file,
       "make-update: " + executable_ + " is version 1.4.0, not --version 1.3.9"},
      {"another key", executable_, "1.4.0", other.secret_file,
       "make-update: " + executable_ + " verifies updates with the key "},
      {"no mark", unmarked, "1.4.0", key_.secret_file,
       "make-update: " + unmarked + " has no release mark (the .nerio.release section that the build writes)"},
      {"not an executable", text, "1.4.0", key_.secret_file,
       "make-update: " + text + " is not a 64-bit little-endian ELF executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index names its own output directory, so a directory left by one case cannot mask
    // or be blamed on another.
    const std::string out = scratch_.path("release-" + std::to_string(&c - cases.data()));
    Outcome outcome = make_from(c.executable, c.version, "https://updates.nerio.ro/desktop/", out, c.secret_key);
    EXPECT_NE(outcome.status, 0);
    EXPECT_TRUE(outcome.error.starts_with(c.error)) << "got: " << outcome.error << "\nwanted: " << c.error;
    EXPECT_FALSE(std::filesystem::exists(out)) << "something was written";
  }
  // The key message names both keys by id.
  Outcome outcome = make_from(executable_, "1.4.0", "https://updates.nerio.ro/desktop/", scratch_.path("r"), other.secret_file);
  // The other key's id must appear in the refusal, after the text that names the executable's own
  // key.
  EXPECT_NE(outcome.error.find(", but --secret-key is the key " + other_id + ":"), std::string::npos) << outcome.error;
}

#ifdef NERIO_EXECUTABLE
// The program the build makes carries its mark: version 1.3.3 and its update key, which
// is not the fixture's.
TEST_F(MakeUpdate, TheProgramCarriesItsVersionAndUpdateKey) {
  // The build's program is version 1.3.3, so asking for 1.4.0 fails the version check; asking for
  // 1.3.3 passes it and reaches the key check, which fails because the fixture's key is not the
  // program's.
  Outcome wrong_version = make_from(NERIO_EXECUTABLE, "1.4.0", "https://updates.nerio.ro/desktop/",
                                    scratch_.path("r1"), key_.secret_file);
  EXPECT_TRUE(wrong_version.error.starts_with(std::string("make-update: ") + NERIO_EXECUTABLE +
                                              " is version 1.3.3, not --version 1.4.0"))
      << wrong_version.error;
  Outcome wrong_key = make_from(NERIO_EXECUTABLE, "1.3.3", "https://updates.nerio.ro/desktop/", scratch_.path("r2"),
                                key_.secret_file);
  EXPECT_TRUE(wrong_key.error.starts_with(std::string("make-update: ") + NERIO_EXECUTABLE +
                                          " verifies updates with the key "))
      << wrong_key.error;
}
#endif

TEST_F(MakeUpdate, RefusesWhatTheUpdaterWouldRefuseAndWritesNothing) {
  const std::string out = scratch_.path("release");
  // Refused in turn are a version without its patch number, a version with a leading v, a plain
  // http URL and a base URL without its final slash; none may create the output directory.
  EXPECT_FALSE(make("1.4", "https://updates.nerio.ro/desktop/", out));
  EXPECT_FALSE(make("v1.4.0", "https://updates.nerio.ro/desktop/", out));
  EXPECT_FALSE(make("1.4.0", "http://updates.nerio.ro/desktop/", out));
  EXPECT_FALSE(make("1.4.0", "https://updates.nerio.ro/desktop", out));
  EXPECT_FALSE(std::filesystem::exists(out));
  // A key that minisign cannot use leaves no unsigned package behind.
  key_.secret_file = scratch_.path("broken.key");
  // Signing cannot succeed with this file, and neither the package nor the manifest may remain;
  // the directory itself is not checked here.
  write_file(key_.secret_file, "not a key\n");
  EXPECT_FALSE(make("1.4.0", "https://updates.nerio.ro/desktop/", out));
  EXPECT_FALSE(std::filesystem::exists(out + "/nerio-1.4.0-linux-x86_64"));
  EXPECT_FALSE(std::filesystem::exists(out + "/latest.json"));
}

}  // namespace
