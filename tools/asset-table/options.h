#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace asset_table_tool {

struct Options {
  std::filesystem::path export_dir;
  std::filesystem::path blob;     // the stored data, linked in with .incbin
  std::filesystem::path source;   // the generated C++ tables and function
  // Listing mode: only write this listing of the export (see export_listing).
  std::optional<std::filesystem::path> listing;
  std::string header;             // included by the generated source
  std::string function;           // qualified name of the function that returns the table
  std::string symbol;             // assembler symbol prefix of the blob: <symbol>_begin, <symbol>_end
  unsigned jobs = 0;              // 0: every CPU this process may use
};

std::expected<Options, std::string> parse_options(std::span<char* const> args);

constexpr const char* usage =
    "usage: asset-table --export DIR --blob FILE --source FILE --header NAME --function NS::NAME\n"
    "                   --symbol SYMBOL [--jobs N]\n"
    "       asset-table --export DIR --listing FILE";

}  // namespace asset_table_tool
