#include "tools/asset-table/export_walk.h"

#include <algorithm>

namespace asset_table_tool {
namespace fs = std::filesystem;

std::expected<ExportContent, std::string> list_export(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::unexpected("export folder " + dir.string() + " is not a folder");

  ExportContent out;
  out.watched.push_back(dir);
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
    key.append(entry.path().lexically_relative(dir).generic_string());
    out.files.push_back({std::move(key), {}, entry.path()});
    out.watched.push_back(entry.path());
  }
  if (ec) return std::unexpected("cannot walk " + dir.string() + ": " + ec.message());

  std::ranges::sort(out.files, {}, &shell::SourceFile::key);
  return out;
}

}  // namespace asset_table_tool
