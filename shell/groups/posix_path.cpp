/*
 * Pure text work on POSIX path strings, with no file system access. fold_segments is the shared
 * core: normalize and resolve both pass it a whole path and then put back the leading "/" and, for
 * normalize, a trailing "/". strip_trailing_slashes prepares the input for dirname and basename,
 * and extname builds on basename. Every function answers a new string and never fails.
 */
#include "shell/groups/posix_path.h"

namespace shell::posix_path {
namespace {

// The segments of a path with "." dropped and ".." applied; a relative path keeps the
// ".." that climb above its start, an absolute one cannot climb above the root.
std::string fold_segments(std::string_view path, bool keep_leading_up) {
  std::vector<std::string_view> kept;
  std::size_t ups = 0;  // leading ".." kept for a relative path
  std::size_t start = 0;
  // The `<=` visits the text after the last "/" too, even when it is empty, and moving start past
  // end ends the loop. For example "a//b/../c" gives the segments a, "", b, "..", c, which fold to
  // "a/c".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    // A ".." first cancels the last kept name. With none left, it is kept only for a relative
    // path, so "../../x" stays as it is while "/.." folds to nothing.
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      else if (keep_leading_up) ++ups;
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  // The kept leading ".." come first, joined by "/", so ups 2 with kept x gives "../../x".
  for (std::size_t i = 0; i < ups; ++i) out += i ? "/.." : "..";
  for (std::string_view s : kept) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// For example "a/b/../" folds to "a" and keeps its trailing "/" as "a/". "/" folds to empty and
// gives "/", while "./" gives "./".
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::string folded = fold_segments(path, !absolute);
  if (folded.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  if (trailing) folded += '/';
  return absolute ? "/" + folded : folded;
}

// Empty parts are skipped, so ["", ""] gives "." and ["/a", "b"] gives "/a/b" after normalizing.
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return joined.empty() ? "." : normalize(joined);
}

// Walks the parts from right to left, prepending each one, and stops at the first absolute part,
// so ["a", "/b", "c"] gives "/b/c". The cwd is prepended only when no part was absolute. The
// result has no trailing "/" because folding drops empty segments, and the root comes out as "/" +
// "".
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string path;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    path = path.empty() ? *it : *it + "/" + path;
    absolute = is_absolute(*it);
  }
  if (!absolute) {
    path = path.empty() ? std::string(cwd) : std::string(cwd) + "/" + path;
    absolute = is_absolute(cwd);
  }
  std::string folded = fold_segments(path, !absolute);
  if (absolute) return "/" + folded;
  return folded.empty() ? "." : folded;
}

// Traces: "/a/b/" is stripped to "/a/b" and gives "/a"; "a" has no "/" and gives "."; "/a" leaves
// an empty head and gives "/"; "a//b" leaves "a/", which is trimmed to "a".
std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view p = strip_trailing_slashes(path);
  std::size_t slash = p.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view head = p.substr(0, slash);
  while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
  return head.empty() ? "/" : std::string(head);
}

// The extension is removed only when the name is longer than it, so basename("a.txt", "a.txt")
// keeps "a.txt". "/" and "///" both strip to "/" and give "".
std::string basename(std::string_view path, std::string_view ext) {
  std::string_view p = strip_trailing_slashes(path);
  if (p == "/") return "";
  std::size_t slash = p.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

// ".." needs its own check because its last "." is at index 1, which would answer ".". A
// leading-dot name such as ".bashrc" gives "", "a.b.c" gives ".c" and "a." gives ".".
std::string extname(std::string_view path) {
  std::string base = basename(path);
  if (base == "..") return "";
  std::size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

}  // namespace shell::posix_path
