// The tie between a signed package and the release the manifest offers: which trusted
// comments, offered versions and installed versions let a package through.

#include <gtest/gtest.h>

#include "scratch.h"
#include "shell/plugins/updater/release_check.h"

namespace {

using namespace shell::updater;
using namespace updater_test;

// Table-drives check_signed_release. Each case signs the same scratch package with its own trusted
// comment and checks the result against the release public key, the manifest's offered version
// text and the installed version. In the table, a package passes only when the comment opens with
// a version field equal to the offered text and that version is newer than the installed one. A
// second test shows that a changed comment or another key is refused before any version counts,
// and a third pins signed_version_text on its own.
struct Case {
  std::string name;
  // An absent comment passes "" to sign, which then leaves out -t. minisign then writes its
  // default comment, which starts with "timestamp:".
  std::optional<std::string> trusted_comment;  // minisign's own comment when absent
  std::string offered;                          // the manifest's version
  std::string installed = "1.3.3";
  // This is matched by prefix, because some errors end with comment text that includes a
  // timestamp.
  std::string error;  // empty: accepted
};

// The offered-version check comes first: a signed 1.3.3 with an offer of 1.4.0 reports the
// mismatch, not the age. That match is exact text, so "+build.2" fails. The newer check orders by
// precedence, so 1.3.3-rc.1 is older than 1.3.3 and 1.3.3+build.9 is not newer. The field must
// open the comment, in lowercase, with the version right after the colon.
const std::vector<Case> kCases = {
    {"the form the release tool writes", "version:1.4.0 file:nerio-1.4.0-linux-x86_64", "1.4.0", "1.3.3", ""},
    {"the version alone", "version:1.4.0", "1.4.0", "1.3.3", ""},
    {"a tab after the version", "version:1.4.0\tfile:nerio", "1.4.0", "1.3.3", ""},
    {"a newer pre-release", "version:1.4.0-rc.1 file:nerio", "1.4.0-rc.1", "1.3.3", ""},
    {"an older package offered as newer", "version:1.3.2", "1.4.0", "1.3.3",
     "the update was refused: its signature is for version 1.3.2, the manifest offers 1.4.0"},
    {"the installed version offered as newer", "version:1.3.3", "1.4.0", "1.3.3",
     "the update was refused: its signature is for version 1.3.3, the manifest offers 1.4.0"},
    {"a newer package than the manifest says", "version:1.5.0", "1.4.0", "1.3.3",
     "the update was refused: its signature is for version 1.5.0, the manifest offers 1.4.0"},
    {"a pre-release offered as the release", "version:1.4.0-rc.1", "1.4.0", "1.3.3",
     "the update was refused: its signature is for version 1.4.0-rc.1, the manifest offers 1.4.0"},
    {"other build metadata", "version:1.4.0+build.2", "1.4.0", "1.3.3",
     "the update was refused: its signature is for version 1.4.0+build.2, the manifest offers 1.4.0"},
    {"more after the version", "version:1.4.0x", "1.4.0", "1.3.3",
     "the update was refused: its signature is for version 1.4.0x, the manifest offers 1.4.0"},
    {"the installed version, agreed", "version:1.3.3", "1.3.3", "1.3.3",
     "the update was refused: its signature is for version 1.3.3, which is not newer than the installed 1.3.3"},
    {"an older version, agreed", "version:1.3.2", "1.3.2", "1.3.3",
     "the update was refused: its signature is for version 1.3.2, which is not newer than the installed 1.3.3"},
    {"a pre-release of the installed version", "version:1.3.3-rc.1", "1.3.3-rc.1", "1.3.3",
     "the update was refused: its signature is for version 1.3.3-rc.1, which is not newer than the installed 1.3.3"},
    {"only build metadata newer", "version:1.3.3+build.9", "1.3.3+build.9", "1.3.3",
     "the update was refused: its signature is for version 1.3.3+build.9, which is not newer than the installed 1.3.3"},
    {"minisign's own comment", std::nullopt, "1.4.0", "1.3.3",
     "the update was refused: its signature names no version (trusted comment \"timestamp:"},
    {"the version not first", "file:nerio version:1.4.0", "1.4.0", "1.3.3",
     "the update was refused: its signature names no version (trusted comment \"file:nerio version:1.4.0\"), the "
     "manifest offers 1.4.0"},
    {"another spelling", "Version:1.4.0", "1.4.0", "1.3.3", "the update was refused: its signature names no version"},
    {"an empty version", "version: 1.4.0", "1.4.0", "1.3.3", "the update was refused: its signature names no version"},
    {"words instead of a field", "nerio-1.4.0-linux-x86_64 version 1.4.0", "1.4.0", "1.3.3",
     "the update was refused: its signature names no version"},
};

TEST(ReleaseCheck, OnlyASignatureForTheOfferedNewerVersionPasses) {
  Scratch scratch;
  KeyPair key = make_key_pair(scratch, "release");
  auto public_key = MinisignPublicKey::parse(read_file(key.public_file));
  ASSERT_TRUE(public_key) << public_key.error();
  const std::string package = scratch.path("package");
  write_file(package, "the package");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // value_or("") sends no -t for cases without a comment of their own.
    auto signature = MinisignSignature::parse(sign(key, package, false, c.trusted_comment.value_or("")));
    ASSERT_TRUE(signature) << signature.error();
    // Confirms that parsing keeps the comment verbatim, tabs included, before it is judged.
    if (c.trusted_comment) {
      ASSERT_EQ(signature->trusted_comment, *c.trusted_comment);
    }
    auto installed = shell::SemanticVersion::parse(c.installed);
    ASSERT_TRUE(installed);
    auto checked = check_signed_release(*public_key, *signature, c.offered, *installed);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_TRUE(checked.error().starts_with(c.error)) << "got: " << checked.error() << "\nwanted: " << c.error;
    }
  }
}

// The version is read only from an authentic comment: a comment changed after signing,
// or a signature by another key, is refused before its version counts.
TEST(ReleaseCheck, AChangedCommentOrAnotherKeyIsRefusedFirst) {
  Scratch scratch;
  KeyPair key = make_key_pair(scratch, "release"), other = make_key_pair(scratch, "other");
  auto public_key = MinisignPublicKey::parse(read_file(key.public_file));
  ASSERT_TRUE(public_key);
  const std::string package = scratch.path("package");
  write_file(package, "the package");
  const auto installed = *shell::SemanticVersion::parse("1.3.3");

  // Signed as 1.3.2, then edited in memory to match the offer. Only the authenticity check can
  // catch it, so the error names the comment and not a version.
  auto signature = MinisignSignature::parse(sign(key, package, false, "version:1.3.2 file:nerio"));
  ASSERT_TRUE(signature);
  signature->trusted_comment = "version:1.4.0 file:nerio";
  auto changed = check_signed_release(*public_key, *signature, "1.4.0", installed);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "the update was refused: the trusted comment does not match its signature");

  // The comment names the offered version, so the refusal can only come from the key.
  auto by_other = MinisignSignature::parse(sign(other, package, false, "version:1.4.0"));
  ASSERT_TRUE(by_other);
  auto refused = check_signed_release(*public_key, *by_other, "1.4.0", installed);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("the update was refused: it is signed with another key")) << refused.error();
}

TEST(ReleaseCheck, ReadsTheVersionFieldAtTheStartOnly) {
  EXPECT_EQ(signed_version_text("version:1.4.0"), "1.4.0");
  // The value ends at the first space or tab.
  EXPECT_EQ(signed_version_text("version:1.4.0 file:x"), "1.4.0");
  EXPECT_EQ(signed_version_text("version:2.0.0-beta.1\tfile:x"), "2.0.0-beta.1");
  // An empty value, a leading space, or a comment that does not start with the field all give no
  // version.
  EXPECT_EQ(signed_version_text("version:"), std::nullopt);
  EXPECT_EQ(signed_version_text(" version:1.4.0"), std::nullopt);
  EXPECT_EQ(signed_version_text("timestamp:1\tfile:x\thashed"), std::nullopt);
  EXPECT_EQ(signed_version_text(""), std::nullopt);
}

}  // namespace
