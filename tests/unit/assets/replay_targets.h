#pragma once
// Request targets that exercise every road of the mapping over a given set of
// keys, and a table built in memory from the fixture export plus the files that
// stress the root-length rule, the lossy UTF-8 reading and a broken value.

#include <string>
#include <vector>

#include "shell/assets/table_builder.h"

namespace assets_test {

// Every key as it is, with a trailing "/", with queries, as the route the web
// view asks for, with escapes; dynamic routes with real values in place of "_";
// the root page's own keys; misses; long and deep targets.
std::vector<std::string> replay_targets(const std::vector<std::string>& keys);

// Targets of thousands of segments, with and without dots and trailing slashes.
std::vector<std::string> long_targets();

// The fixture export read from disk, plus:
//  "/same", "/same.js", "/samepage/index.html", "/d/_/index.html": other content
//    of exactly the root page's length;
//  "/bad-same.html": invalid UTF-8 whose lossy reading has the root page's length,
//    and "/bad-same.txt", the same bytes under a key that is not read as text;
//  "/big/40000.bin": a body that goes chunked;
//  "/q": a value broken after the build, beside "/q.html".
shell::BuiltAssetTable extended_fixture_table();

// The keys of extended_fixture_table().
std::vector<std::string> extended_fixture_keys();

}  // namespace assets_test
