// The release tool: its package and manifest are what the updater reads and accepts.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "scratch.h"
#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/util/base64.h"

namespace {

using namespace shell::updater;
using namespace updater_test;

class MakeUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = make_key_pair(scratch_, "release");
    executable_ = scratch_.path("nerio");
    write_file(executable_, std::string("\x7f" "ELF the new program ") + std::string(50'000, 'x'));
  }
  bool make(const std::string& version, const std::string& url, const std::string& out) {
    return run("'" + std::string(MAKE_UPDATE) + "' --executable '" + executable_ + "' --version '" + version +
               "' --notes 'Facturi mai rapide, „ghilimele” și diacritice' --url '" + url + "' --secret-key '" +
               key_.secret_file + "' --out '" + out + "'");
  }
  Scratch scratch_;
  KeyPair key_;
  std::string executable_;
};

TEST_F(MakeUpdate, WritesAManifestAndAPackageThatTheUpdaterAccepts) {
  const std::string out = scratch_.path("release");
  ASSERT_TRUE(make("1.4.0", "https://updates.nerio.ro/desktop/", out));
  const std::string package = out + "/nerio-1.4.0-linux-x86_64";
  EXPECT_EQ(read_file(package), read_file(executable_));
  struct stat st;
  ASSERT_EQ(stat(package.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(out)) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"latest.json", "nerio-1.4.0-linux-x86_64"}));

  const std::string text = read_file(out + "/latest.json");
  auto json = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "notes", "pub_date", "platforms"}));
  EXPECT_EQ(json["notes"], "Facturi mai rapide, „ghilimele” și diacritice");

  auto manifest = parse_update_manifest(text, current_platform());
  ASSERT_TRUE(manifest) << manifest.error() << "\n" << text;
  EXPECT_EQ(manifest->version_text, "1.4.0");
  EXPECT_EQ(manifest->url, "https://updates.nerio.ro/desktop/nerio-1.4.0-linux-x86_64");
  ASSERT_TRUE(manifest->pub_date);
  auto key = MinisignPublicKey::parse(read_file(key_.public_file));
  ASSERT_TRUE(key);
  auto bytes = bytes_of(read_file(package));
  auto verified = minisign_verify(*key, manifest->signature, bytes);
  EXPECT_TRUE(verified) << verified.error();
  EXPECT_TRUE(manifest->signature.prehashed);

  // The minisign command agrees, with the signature file taken from the manifest.
  std::string signature_file = scratch_.path("package.minisig");
  auto signature = shell::base64_decode(json["platforms"]["linux-x86_64"]["signature"].get<std::string>());
  ASSERT_TRUE(signature);
  write_file(signature_file, std::string(signature->begin(), signature->end()));
  EXPECT_TRUE(run("minisign -V -p '" + key_.public_file + "' -m '" + package + "' -x '" + signature_file + "'"));
}

TEST_F(MakeUpdate, RefusesWhatTheUpdaterWouldRefuseAndWritesNothing) {
  const std::string out = scratch_.path("release");
  EXPECT_FALSE(make("1.4", "https://updates.nerio.ro/desktop/", out));
  EXPECT_FALSE(make("v1.4.0", "https://updates.nerio.ro/desktop/", out));
  EXPECT_FALSE(make("1.4.0", "http://updates.nerio.ro/desktop/", out));
  EXPECT_FALSE(make("1.4.0", "https://updates.nerio.ro/desktop", out));
  EXPECT_FALSE(std::filesystem::exists(out));
  // A key that minisign cannot use leaves no unsigned package behind.
  write_file(key_.secret_file, "not a key\n");
  EXPECT_FALSE(make("1.4.0", "https://updates.nerio.ro/desktop/", out));
  EXPECT_FALSE(std::filesystem::exists(out + "/nerio-1.4.0-linux-x86_64"));
  EXPECT_FALSE(std::filesystem::exists(out + "/latest.json"));
}

}  // namespace
