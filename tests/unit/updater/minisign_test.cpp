// Minisign verification against signatures made by the minisign command with keys made
// at test time.

#include <gtest/gtest.h>

#include "scratch.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/util/base64.h"

namespace {

using namespace shell::updater;
using namespace updater_test;

// Exercises minisign_verify, MinisignSignature::parse and MinisignPublicKey with signatures
// produced by the minisign command over a scratch package. SetUp makes two key pairs, release and
// other, so a test can sign with a key that is not the trusted one. The verify helper always
// checks against the release public key, after turning the content string into bytes. The tests
// cover prehashed and legacy signatures, changed content, a foreign key, the signed trusted
// comment, line endings, malformed signature files, and a public key given as the Base64 of its
// file.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = make_key_pair(scratch_, "release");
    other_ = make_key_pair(scratch_, "other");
    file_ = scratch_.path("package");
    // The file is 100,018 bytes, so offset 5000 and the half-length cut used below both fall
    // inside the signed content.
    write_file(file_, std::string(100'000, 'p') + "end of the package");
  }
  // Re-reads and parses the release .pub file on each call.
  MinisignPublicKey public_key(const KeyPair& k) { return *MinisignPublicKey::parse(read_file(k.public_file)); }
  MinisignSignature signature(const std::string& text) {
    auto s = MinisignSignature::parse(text);
    EXPECT_TRUE(s) << s.error();
    return *s;
  }
  std::expected<void, std::string> verify(const MinisignSignature& s, const std::string& content) {
    auto bytes = bytes_of(content);
    return minisign_verify(public_key(key_), s, bytes);
  }

  Scratch scratch_;
  KeyPair key_, other_;
  std::string file_;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  const std::string content = read_file(file_);
  for (bool legacy : {false, true}) {
    auto s = signature(sign(key_, file_, legacy));
    // prehashed follows the signing mode: -l gives a legacy signature, so the flag is false.
    EXPECT_EQ(s.prehashed, !legacy);
    auto ok = verify(s, content);
    EXPECT_TRUE(ok) << (legacy ? "legacy: " : "prehashed: ") << ok.error();
  }
}

TEST_F(Minisign, RefusesWhatDoesNotMatch) {
  const std::string content = read_file(file_);
  std::string tampered = content;
  // Flipping the lowest bit of one byte is the smallest possible change to the content.
  tampered[5000] ^= 1;
  for (bool legacy : {false, true}) {
    auto s = signature(sign(key_, file_, legacy));
    EXPECT_EQ(verify(s, tampered).error(), "the package does not match its signature");
    // A prefix of the content and an empty body are refused with the same message as a flipped
    // bit, in both signing modes.
    EXPECT_EQ(verify(s, content.substr(0, content.size() / 2)).error(), "the package does not match its signature");
    EXPECT_EQ(verify(s, "").error(), "the package does not match its signature");
  }
  // Signed by another key: refused by its key id before any signature is checked.
  auto foreign = signature(sign(other_, file_));
  auto refused = verify(foreign, content);
  ASSERT_FALSE(refused);
  // Both key ids are formatted with key_id_text, so the error shows the foreign id first and the
  // expected one second.
  EXPECT_EQ(refused.error(), "it is signed with another key (key id " + key_id_text(foreign.key_id) + ", expected " +
                                 key_id_text(public_key(key_).key_id) + ")");
  // Another key that claims our key id: its signature does not verify with our key.
  foreign.key_id = public_key(key_).key_id;
  EXPECT_EQ(verify(foreign, content).error(), "the package does not match its signature");
}

TEST_F(Minisign, TheTrustedCommentIsBoundToTheSignature) {
  const std::string content = read_file(file_);
  std::string text = sign(key_, file_, false, "version 1.4.0");
  ASSERT_TRUE(verify(signature(text), content));
  auto at = text.find("version 1.4.0");
  ASSERT_NE(at, std::string::npos);
  std::string edited = text;
  // Both comments are 13 characters long, so only the comment's content changes and the file still
  // parses.
  edited.replace(at, 13, "version 9.9.9");
  EXPECT_EQ(verify(signature(edited), content).error(), "the trusted comment does not match its signature");
  // The untrusted comment is not signed: changing it changes nothing.
  std::string untrusted = text;
  // Replaces the first line up to, but not including, its newline, which keeps the other three
  // lines intact.
  untrusted.replace(0, text.find('\n'), "untrusted comment: anything at all");
  EXPECT_TRUE(verify(signature(untrusted), content));
}

TEST_F(Minisign, ReadsFilesWithCarriageReturnsAndWithoutAFinalLineEnd) {
  const std::string content = read_file(file_);
  std::string text = sign(key_, file_);
  std::string crlf;
  // Turns every line end into CRLF to show that parse accepts Windows line endings.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify(signature(crlf), content));
  ASSERT_TRUE(text.ends_with('\n'));
  EXPECT_TRUE(verify(signature(text.substr(0, text.size() - 1)), content));
}

TEST_F(Minisign, MalformedSignatureFilesAreNamed) {
  std::string good = sign(key_, file_);
  std::vector<std::string> lines;
  // Splits on '\n' and drops any text after the last newline. The signed file ends with one, so
  // all four lines are kept.
  for (std::size_t start = 0, end; (end = good.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(good.substr(start, end - start));
  ASSERT_EQ(lines.size(), 4u);
  // Adds a newline after every line, so a rebuilt file keeps its final line end.
  auto join = [](std::vector<std::string> l) {
    std::string s;
    for (auto& x : l) s += x + "\n";
    return s;
  };
  auto with = [&](std::size_t i, std::string line) {
    auto l = lines;
    l[i] = std::move(line);
    return join(l);
  };
  // Copies the signature line and changes one character, so the line stays valid Base64 but names
  // another algorithm.
  std::string other_algorithm = lines[1];
  other_algorithm[1] = 'V';  // "RV..." decodes to "ET"
  // The cases drop the last line, break a comment prefix, add a trailing space that breaks Base64,
  // remove one four-character group so the decoded length is wrong, and cut the global signature
  // line short.
  struct Case {
    std::string text, error_start;
  } cases[] = {
      {"", "not a minisign signature"},
      {join({lines[0], lines[1], lines[2]}), "not a minisign signature"},
      {with(0, "comment: x"), "not a minisign signature"},
      {with(2, "comment: x"), "not a minisign signature"},
      {with(1, lines[1] + " "), "the signature line is not Base64"},
      {with(1, lines[1].substr(4)), "the signature line "},
      {with(1, other_algorithm), "the signature uses an unknown algorithm"},
      {with(3, lines[3].substr(0, 40)), "the global signature line "},
  };
  for (const auto& c : cases) {
    auto parsed = MinisignSignature::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_TRUE(parsed.error().starts_with(c.error_start)) << parsed.error();
  }
}

TEST_F(Minisign, PublicKeyFromTheBase64OfItsFile) {
  std::string file = read_file(key_.public_file);
  std::string base64 = shell::base64_encode(bytes_of(file));
  // 152 Base64 characters encode between 112 and 114 bytes, the length of the public key file.
  EXPECT_EQ(base64.size(), 152u);
  auto key = MinisignPublicKey::from_base64_file(base64);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->key, public_key(key_).key);
  // The comment line names the key id as minisign prints it.
  EXPECT_NE(file.find(key_id_text(key->key_id)), std::string::npos) << file;

  // Removing the first four characters drops the file's first three bytes, and the result is
  // refused.
  EXPECT_FALSE(MinisignPublicKey::from_base64_file(base64.substr(4)));
  EXPECT_FALSE(MinisignPublicKey::from_base64_file("not base64"));
  // A key line without its comment line above it is refused, and so is a secret key file.
  EXPECT_FALSE(MinisignPublicKey::parse(file.substr(file.find('\n') + 1)));
  EXPECT_FALSE(MinisignPublicKey::parse(read_file(key_.secret_file)));
}

}  // namespace
