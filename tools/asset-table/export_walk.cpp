/*
 * Walks an export folder once to collect its regular files as unread SourceFile entries keyed by
 * relative path, plus the folder itself and every folder and file in it as paths to watch.
 * export_listing then renders those watched paths as text lines of kind, size, time and relative
 * path. It only formats what list_export found, so list_export runs first.
 */
#include "tools/asset-table/export_walk.h"

#include <algorithm>

namespace asset_table_tool {
namespace fs = std::filesystem;

std::expected<ExportContent, std::string> list_export(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::unexpected("export folder " + dir.string() + " is not a folder");

  ExportContent out;
  out.watched.push_back(dir);
  // Errors from both construction and increment land in ec, which ends the loop and is reported
  // after it.
  fs::recursive_directory_iterator it(dir, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;  // a dangling link is skipped, not an error
    if (entry.is_directory(type_ec)) {
      out.watched.push_back(entry.path());
      continue;
    }
    if (!entry.is_regular_file(type_ec)) continue;  // sockets, fifos, dangling links
    std::string key = "/";
    // For example, dir/js/app.js gives the key "/js/app.js"; generic_string uses "/" on every
    // platform.
    key.append(entry.path().lexically_relative(dir).generic_string());
    out.files.push_back({std::move(key), {}, entry.path()});
    out.watched.push_back(entry.path());
  }
  if (ec) return std::unexpected("cannot walk " + dir.string() + ": " + ec.message());

  // Sorting by key makes the table input independent of the order in which the folder is walked.
  std::ranges::sort(out.files, {}, &shell::SourceFile::key);
  return out;
}

std::string export_listing(const fs::path& dir, const ExportContent& content) {
  std::string out;
  for (const fs::path& p : content.watched) {
    std::error_code ec;
    const auto status = fs::symlink_status(p, ec);
    const bool folder = fs::is_directory(status);
    // ec is overwritten and never checked, so a path gone since the walk still gives a line, made
    // from the values these calls return on error.
    const auto size = folder ? std::uintmax_t{0} : fs::file_size(p, ec);
    const auto time = fs::last_write_time(p, ec).time_since_epoch().count();
    out += folder ? "d " : "f ";
    out += std::to_string(size) + " " + std::to_string(time) + " ";
    out += p.lexically_relative(dir).generic_string();
    out += "\n";
  }
  return out;
}

}  // namespace asset_table_tool
