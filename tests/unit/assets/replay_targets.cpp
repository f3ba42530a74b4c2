/*
 * Builds the inputs for comparing the real mapping with the reference. replay_targets expands each
 * key into variants: trailing slashes, queries, percent-escaped forms, route forms without
 * index.html or .html, and dynamic routes filled with sample values. It then appends hand-picked
 * edge targets and the very long ones from long_targets. extended_fixture_table adds files to the
 * export that probe the root-length rule, lossy HTML, a large value and a corrupted one, and
 * extended_fixture_keys lists the resulting keys, sorted. The helpers in the anonymous namespace
 * only build strings.
 */
#include "tests/unit/assets/replay_targets.h"

#include <algorithm>

#include "shell/assets/utf8.h"
#include "tests/unit/assets/fixture_export.h"
#include "tests/unit/assets/memory_table.h"

namespace assets_test {
namespace {

// Callers pass a non-empty from; each match is replaced and the search resumes after it.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(from, at);
    // substr clamps its count, so when nothing more matches, npos - at copies the rest of the
    // text.
    out.append(text.substr(at, next - at));
    if (next == std::string_view::npos) return out;
    out.append(to);
    at = next + from.size();
  }
}

// Only these five characters are escaped. Because "%" is among them, escaping twice adds a second
// layer: "[" becomes "%5B" and then "%255B".
std::string escaped(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '[') out += "%5B";
    else if (c == ']') out += "%5D";
    else if (c == '(') out += "%28";
    else if (c == ')') out += "%29";
    else if (c == '%') out += "%25";
    else out.push_back(c);
  }
  return out;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// The targets cover long runs of empty segments, huge single segments, escaped slashes and
// truncated UTF-8 escapes.
std::vector<std::string> long_targets() {
  // Thousands of segments, yet few enough that the straightforward mapping,
  // whose cost grows with the square of the target, answers in a blink.
  return {
      repeat("/x", 2000),
      repeat("/x", 2000) + "/",
      repeat("/x", 1500) + "/index.txt?_rsc=1",
      repeat("/a.b", 1000),
      repeat("/a.b", 1000) + "/",
      repeat("/seg", 1000) + "/page-1.js",
      "/factura" + repeat("/1", 1500) + "/index.txt",
      "/contracte" + repeat("/55", 1000) + "/edit",
      repeat("/_", 1500),
      repeat("/", 3000),
      repeat("/", 3000) + "start",
      "/" + std::string(16 * 1024, 'y'),
      "/c/" + std::string(16 * 1024, 'z') + "/",
      "/r/" + std::string(8 * 1024, 'x') + "/" + std::string(8 * 1024, 'y'),
      repeat("/%2F", 1000),
      repeat("/%252F", 1000) + "/index.txt",
      repeat("%2F", 1500) + "/start",
      "/start" + repeat("/%E2%82", 1000),
      repeat("/x", 1000) + "/" + std::string(4000, '.'),
  };
}

std::vector<std::string> replay_targets(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  for (const std::string& key : keys) {
    out.push_back(key);
    out.push_back(key + "/");
    // The query must be ignored, so these should answer like the bare key.
    out.push_back(key + "?_rsc=1abc");
    out.push_back(key + "/?v=2");
    // One and two layers of escaping of brackets, parentheses and "%": a single decode must not
    // reach the key through the second layer.
    out.push_back(escaped(key));
    out.push_back(escaped(escaped(key)));
    // Every slash escaped: after decoding this is the key again, reached through a single segment
    // of the raw target.
    out.push_back(replace_all(key, "/", "%2F"));
    if (key.ends_with("/index.html")) {
      // 11 is the length of "/index.html".
      const std::string route = key.substr(0, key.size() - 11);
      out.push_back(route);
      out.push_back(route + "/");
      out.push_back(route + "?q=1");
      // A double trailing slash, of which the reference lookup drops only one.
      out.push_back(route + "//");
    }
    // 5 is the length of ".html": the page asked for without its extension.
    if (key.ends_with(".html")) out.push_back(key.substr(0, key.size() - 5));
    // Dynamic routes: real values where the key has "_".
    if (key.find("/_/") != std::string::npos || key.ends_with("/_")) {
      // The sample values include a dot, an escaped slash, escaped brackets, "_" itself, upper
      // case and a multi-byte percent escape.
      for (const char* value : {"tok123", "a.b", "x%2Fy", "%5Bid%5D", "_", "UPPER", "%E2%82%AC"}) {
        const std::string filled = replace_all(key, "/_/", std::string("/").append(value).append("/"));
        out.push_back(filled);
        if (filled.ends_with("/index.html")) {
          out.push_back(filled.substr(0, filled.size() - 11));
          out.push_back(filled.substr(0, filled.size() - 11) + "/?x=1");
        }
      }
    }
  }
  // These probe the root page and its near misses, malformed or partial escapes, encoded slashes,
  // an absolute URL, "*", and targets aimed at the extra files of extended_fixture_table.
  const std::vector<std::string> more{
      // The root page's own keys and neighbours.
      "", "/", "//", "///", "?", "?x=1", "/?x", "/index.html", "/index.html/", "/index.html?x", "/index",
      "index.html", "/index.html.html", "/%2F", "/%2Findex.html", "/index%2Ehtml", "/./", "/../index.html",
      // Misses and escapes.
      "/nu/exista", "/START", "/Start", "/a/b/c/d", "/c/abc.def", "/start#top", "/a%2", "/a%zz", "/a%252",
      "%", "%%", "%2", "/%", "/%FF", "/%C0%AF/index.html", "/%ff%fe", "/start%00", "/start%2", "/oferte/99",
      "/contracte%2F55%2Fedit", "/_next/static", "/_next/static/", "/_NEXT/static/x.js", "/_next%2Fstatic/x.js",
      "*", "http://localhost:1430/start", "/r/x/y", "/r/x/y/z", "/r/x", "/sign-cert-portal/a/b/c/",
      "/d/x", "/d/x/", "/same/", "/samepage", "/bad-same", "/q", "/q/", "/q.html",
  };
  out.insert(out.end(), more.begin(), more.end());
  const auto deep = long_targets();
  out.insert(out.end(), deep.begin(), deep.end());
  return out;
}

shell::BuiltAssetTable extended_fixture_table() {
  std::vector<shell::SourceFile> files;
  // Export files are given by path with empty content, so the builder reads them from disk.
  for (const std::string& key : fixture_keys()) files.push_back({key, {}, fixture_dir / key.substr(1)});
  // The root length is the served one, after lossy repair, because that is what get_real compares
  // against.
  const std::size_t root_len = shell::utf8_lossy_size(fixture_file("/index.html"));
  // Pads with '.' or truncates, so each extra file has exactly the requested length.
  const auto sized = [&](std::string text, std::size_t size) {
    text.resize(size, '.');
    return bytes_of(text);
  };
  // These four values match the root's served length exactly, so the length rule must reject them
  // as answers.
  files.push_back({"/same", sized("same length, other content", root_len)});
  files.push_back({"/same.js", sized("self.same=", root_len)});
  files.push_back({"/samepage/index.html", sized("<!DOCTYPE html><p>same length", root_len)});
  files.push_back({"/d/_/index.html", sized("<!DOCTYPE html><p>dynamic, same length", root_len)});
  // One invalid byte becomes the three bytes of U+FFFD.
  files.push_back({"/bad-same.html", sized("<p>\x80", root_len - 2)});
  // As .html, the repaired length becomes root_len - 2 + 2 = root_len, while the .txt copy stays
  // at root_len - 2.
  files.push_back({"/bad-same.txt", sized("<p>\x80", root_len - 2)});
  // 40,000 bytes, larger than the 2000-byte cache used in the eviction round.
  files.push_back({"/big/40000.bin", sized("0123456789abcdef", 40'000)});
  // /q is corrupted below while /q.html stays intact, so a lookup of "/q" meets a broken value
  // before the ".html" candidate.
  files.push_back({"/q", bytes_of("q, broken below")});
  files.push_back({"/q.html", bytes_of("<p>q with .html")});
  auto built = shell::build_asset_table(files, {.jobs = 2});
  EXPECT_TRUE(built.has_value()) << built.error();
  // The EXPECT above has already recorded the failure; an empty table lets the caller continue.
  if (!built) return {};
  // The corruption comes after building, so /q keeps its entry but no longer decodes.
  corrupt_value(*built, "/q");
  return std::move(*built);
}

std::vector<std::string> extended_fixture_keys() {
  std::vector<std::string> keys = fixture_keys();
  for (const char* k : {"/same", "/same.js", "/samepage/index.html", "/d/_/index.html", "/bad-same.html",
                        "/bad-same.txt", "/big/40000.bin", "/q", "/q.html"}) {
    keys.emplace_back(k);
  }
  // Sorted to give a stable order.
  std::ranges::sort(keys);
  return keys;
}

}  // namespace assets_test
