// Path texts with their POSIX meaning, as tables of cases.

#include "shell/groups/posix_path.h"

#include <gtest/gtest.h>

namespace shell::posix_path {
namespace {

// One input path and the text expected from it.
struct OneArg {
  const char* path;
  const char* expected;
};

// Empty text becomes "." and a trailing slash is kept. ".." above the root is dropped for absolute
// paths but kept for relative ones, so in "../a/../../b" only a and one ".." cancel, leaving
// "../../b". Three dots are an ordinary name.
TEST(PosixPath, Normalize) {
  const OneArg cases[] = {
      {"", "."},          {".", "."},         {"./", "./"},        {"/", "/"},            {"//", "/"},
      {"/..", "/"},       {"/../a", "/a"},    {"..", ".."},        {"../", "../"},       {"a/..", "."},
      {"a/../", "./"},    {"a/../..", ".."},  {"../a/../../b", "../../b"},               {"a//b", "a/b"},
      {"/a/./b/", "/a/b/"}, {"/foo/bar//baz/asdf/quux/..", "/foo/bar/baz/asdf"},         {"a/b/c/../../d", "a/d"},
      {"./a", "a"},       {"a/.", "a"},       {"a/./", "a/"},      {"...", "..."},       {"a/.../b", "a/.../b"},
      {"/ä/ș/../t", "/ä/t"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.path), c.expected) << '"' << c.path << '"';
}

// Empty parts are skipped and nothing at all gives ".". The joined text is normalized, so "/a"
// then "../../.." stops at "/", and a trailing slash on the last part survives.
TEST(PosixPath, Join) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "."},
      {{""}, "."},
      {{"", ""}, "."},
      {{"/home/ana", "Library", "WebKit", "ro.nerio.desktop", "WebsiteData"}, "/home/ana/Library/WebKit/ro.nerio.desktop/WebsiteData"},
      {{"/a/", "/b/"}, "/a/b/"},
      {{"a", "", "b"}, "a/b"},
      {{"/a", "../../..", "b"}, "/b"},
      {{"a", "../.."}, ".."},
      {{"/", "/"}, "/"},
      {{"a/", "./"}, "a/"},
  };
  for (const auto& [parts, expected] : cases) EXPECT_EQ(join(parts), expected) << testing::PrintToString(parts);
}

// An absolute part starts the path over, as "/tmp/file/" does after "/foo/bar". With no absolute
// part, the given "/work/here" is put first. Results carry no trailing slash, and four ".." from
// /work/here end at "/".
TEST(PosixPath, Resolve) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "/work/here"},
      {{""}, "/work/here"},
      {{"."}, "/work/here"},
      {{"a/b/"}, "/work/here/a/b"},
      {{"/foo/bar", "./baz"}, "/foo/bar/baz"},
      {{"/foo/bar", "/tmp/file/"}, "/tmp/file"},
      {{"wwwroot", "static_files/png/", "../gif/image.gif"}, "/work/here/wwwroot/static_files/gif/image.gif"},
      {{"/a", "..", "..", ".."}, "/"},
      {{"..", "..", "..", ".."}, "/"},
      {{"/a", "", "b"}, "/a/b"},
  };
  for (const auto& [parts, expected] : cases) EXPECT_EQ(resolve(parts, "/work/here"), expected) << testing::PrintToString(parts);
}

// Trailing and repeated slashes count as one before the last name is cut: "/a//b//" gives "/a".
TEST(PosixPath, Dirname) {
  const OneArg cases[] = {
      {"", "."}, {"a", "."}, {"a/", "."}, {"/", "/"}, {"///", "/"}, {"/a", "/"}, {"/a/", "/"},
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"a//b", "a"}, {"/a//b//", "/a"}, {"./a", "."}, {"../a/b.txt", "../a"},
  };
  for (const auto& c : cases) EXPECT_EQ(dirname(c.path), c.expected) << '"' << c.path << '"';
}

// The suffix is cut only when it is a proper suffix of the last name, found after trailing slashes
// go: "b.txt" with suffix "b.txt" stays whole.
TEST(PosixPath, BasenameWithAndWithoutSuffix) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "", ""},
      {"/", "", ""},
      {"///", "", ""},
      {"a", "", "a"},
      {"/a/b.txt", "", "b.txt"},
      {"/a/b/", "", "b"},
      {"/a/b//", "", "b"},
      {"/a/b.txt", ".txt", "b"},
      {"/a/b.txt", "txt", "b."},
      {"/a/b.txt", "b.txt", "b.txt"},   // the whole name is no suffix
      {"/a/b.txt", ".md", "b.txt"},
      {"/a/b.txt/", ".txt", "b"},
  };
  for (const auto& [path, ext, expected] : cases) EXPECT_EQ(basename(path, ext), expected) << '"' << path << "\" \"" << ext << '"';
}

// The extension runs from the last dot of the last part. ".index", "." and ".." have none, while
// "index." and "..." give ".".
TEST(PosixPath, Extname) {
  const OneArg cases[] = {
      {"index.html", ".html"}, {"index.coffee.md", ".md"}, {"index.", "."}, {"index", ""}, {".index", ""},
      {".index.md", ".md"},    {"/a.b/c", ""},             {"a.b/", ".b"}, {"..", ""},   {".", ""},
      {"...", "."},            {"", ""},                   {"/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extname(c.path), c.expected) << '"' << c.path << '"';
}

// Only a leading '/' makes a path absolute; "~" is not expanded and a leading space makes it
// relative.
TEST(PosixPath, IsAbsolute) {
  for (const char* p : {"/", "/a", "//a"}) EXPECT_TRUE(is_absolute(p)) << p;
  for (const char* p : {"", "a", "./a", "~/a", " /a"}) EXPECT_FALSE(is_absolute(p)) << p;
}

}  // namespace
}  // namespace shell::posix_path
