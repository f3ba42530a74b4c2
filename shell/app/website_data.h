#pragma once
// Where the application's web views keep their website data: the home folder joined with
// "Library", "WebKit", the application identifier and "WebsiteData". Pages compute the same
// path to show it in the file manager, and it stays the same whatever name the executable
// was started under.

#include <string>
#include <string_view>

#include "shell/platform/platform.h"

namespace shell {

platform::WebsiteDataDirs website_data_dirs(std::string_view home, std::string_view identifier);

}  // namespace shell
