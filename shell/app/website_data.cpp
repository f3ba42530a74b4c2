/*
 * Derives both website-data folders from only the home folder and the identifier, with the caches
 * in a "Caches" subfolder of the data folder.
 */
#include "shell/app/website_data.h"

#include <filesystem>

namespace shell {

platform::WebsiteDataDirs website_data_dirs(std::string_view home, std::string_view identifier) {
  std::filesystem::path data = std::filesystem::path(home) / "Library" / "WebKit" / identifier / "WebsiteData";
  return {data.string(), (data / "Caches").string()};
}

}  // namespace shell
