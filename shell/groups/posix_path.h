#pragma once
// Path texts with their POSIX meaning: "/" separates segments, "." is the same folder and
// ".." the folder above. Pure text work: nothing here looks at the file system.

#include <string>
#include <string_view>
#include <vector>

namespace shell::posix_path {

// Folds "." and ".." segments and repeated "/"; keeps one trailing "/"; "" becomes ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with "/" and normalized; no parts give ".".
std::string join(const std::vector<std::string>& parts);
// An absolute path: the parts applied from left to right as `cd` would, starting in `cwd`;
// no trailing "/".
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
// Everything before the last segment ("." when there is none, "/" for the root).
std::string dirname(std::string_view path);
// The last segment, trailing "/" ignored; `ext` is removed from its end when it is a
// true suffix of it.
std::string basename(std::string_view path, std::string_view ext = {});
// The last segment's extension from its last "." on; "" when it has none or starts with
// its only ".".
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace shell::posix_path
