#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/assets/table_builder.h"

namespace asset_table_tool {

struct ExportContent {
  std::vector<shell::SourceFile> files;            // sorted by key; the table builder reads them
  std::vector<std::filesystem::path> watched;      // the export, every folder and every file
};

// Every regular file under dir, dot-folders included, keyed "/" + its relative
// path with "/" between folders; nothing is read yet (the table builder reads
// the files in its parallel pass). Symbolic links to folders are not followed.
std::expected<ExportContent, std::string> list_export(const std::filesystem::path& dir);

// One line per watched path: its kind, size, modification time and path
// relative to the export. Any file or folder added, removed or changed
// changes the text; the build regenerates the table when it does.
std::string export_listing(const std::filesystem::path& dir, const ExportContent& content);

}  // namespace asset_table_tool
