// asset-table: turns a web export folder into the constant data of an asset
// table (a blob of keys, Brotli streams and script hashes, and a C++ source
// with the perfect-hash tables). In listing mode it only writes a listing of
// the export's folders and files (sizes and times), rewritten only when it
// changes, which the build runs every time to learn whether to regenerate.

#include <chrono>
#include <cstdio>
#include <span>
#include <string_view>

#include "tools/asset-table/emit.h"
#include "tools/asset-table/export_walk.h"
#include "tools/asset-table/options.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "asset-table: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace asset_table_tool;
  const auto started = std::chrono::steady_clock::now();

  const auto options = parse_options(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  if (!options) return fail(options.error() + "\n" + usage);

  auto content = list_export(options->export_dir);
  if (!content) return fail(content.error());
  if (options->listing) {
    if (auto r = write_file_if_changed(*options->listing, export_listing(options->export_dir, *content)); !r) {
      return fail(r.error());
    }
    return 0;
  }

  const unsigned jobs = options->jobs == 0 ? shell::available_cpus() : options->jobs;
  const auto table = shell::build_asset_table(content->files, {.jobs = jobs});
  if (!table) return fail(table.error());

  const std::string_view blob(reinterpret_cast<const char*>(table->blob.data()), table->blob.size());
  if (auto r = write_file(options->blob, blob); !r) return fail(r.error());
  if (auto r = write_file(options->source, generated_source(*table, *options)); !r) return fail(r.error());

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("asset-table: %zu files, %zu stored values, %zu -> %zu bytes, %u threads, %.2f s\n",
              content->files.size(), table->stored_value_count, table->input_bytes, table->blob.size(), jobs,
              seconds);
  return 0;
}
