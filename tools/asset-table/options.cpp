/*
 * Parses the asset-table command line as flag and value pairs into Options. It then checks that
 * the chosen mode has what it needs: listing mode needs only --export. Table mode needs the
 * export, blob, source and header, plus a C++ name for --function and an identifier for --symbol.
 */
#include "tools/asset-table/options.h"

#include <charconv>
#include <string_view>

namespace asset_table_tool {
namespace {

// ASCII letters, digits and underscore, not starting with a digit: "_a1" passes, while "1a" and ""
// fail.
bool is_identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// "name" or "ns::inner::name".
bool is_qualified_name(std::string_view s) {
  // Peels one "name::" prefix per step and checks each piece: "a::b" checks "a" then "b", while
  // "a::" leaves "" and "::a" has an empty first piece, so both fail.
  for (std::size_t sep; (sep = s.find("::")) != std::string_view::npos; s.remove_prefix(sep + 2)) {
    if (!is_identifier(s.substr(0, sep))) return false;
  }
  return is_identifier(s);
}

}  // namespace

std::expected<Options, std::string> parse_options(std::span<char* const> args) {
  Options o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    // Every flag takes a value, so a flag in last place is an error; ++i consumes the value.
    if (i + 1 >= args.size()) return std::unexpected("missing value after " + std::string(flag));
    const std::string_view value = args[++i];
    // A repeated flag keeps its last value.
    if (flag == "--export") o.export_dir = value;
    else if (flag == "--blob") o.blob = value;
    else if (flag == "--source") o.source = value;
    else if (flag == "--listing") o.listing = std::filesystem::path(value);
    else if (flag == "--header") o.header = value;
    else if (flag == "--function") o.function = value;
    else if (flag == "--symbol") o.symbol = value;
    else if (flag == "--jobs") {
      // from_chars stops at the first non-digit and fails on overflow or a sign, so both fields
      // are checked: "4x" leaves end short and is refused.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o.jobs);
      if (ec != std::errc{} || end != value.data() + value.size()) {
        return std::unexpected("--jobs wants a number, not " + std::string(value));
      }
    } else {
      return std::unexpected("unknown option " + std::string(flag));
    }
  }
  // Listing mode returns before the table checks, so other flags given with it are accepted but
  // unused.
  if (o.listing) {
    if (o.export_dir.empty()) return std::unexpected("--listing wants --export");
    return o;
  }
  if (o.export_dir.empty() || o.blob.empty() || o.source.empty() || o.header.empty()) {
    return std::unexpected("--export, --blob, --source and --header are required");
  }
  if (!is_qualified_name(o.function)) return std::unexpected("--function wants a C++ name, got \"" + o.function + "\"");
  if (!is_identifier(o.symbol)) return std::unexpected("--symbol wants an identifier, got \"" + o.symbol + "\"");
  return o;
}

}  // namespace asset_table_tool
