/*
 * Loads libcurl at run time and binds the functions the updater uses into a CurlApi table.
 */
#include "shell/plugins/updater/curl_api.h"

#include "shell/util/loaded_library.h"

namespace shell::updater {

std::expected<const CurlApi*, std::string> curl_api() {
  // As a function-local static, the library is loaded and bound once, on the first call.
  // curl_global_init runs only when every bind succeeded, and a non-OK result becomes the failure
  // text.
  static const shell::util::FunctionTable<CurlApi> table(
      SHELL_CURL_SONAME, [](shell::util::LoadedLibrary& library, CurlApi& api, std::string& failure) {
        library.bind("curl_global_init", api.global_init, failure);
        library.bind("curl_easy_init", api.easy_init, failure);
        library.bind("curl_easy_cleanup", api.easy_cleanup, failure);
        library.bind("curl_easy_setopt", api.easy_setopt, failure);
        library.bind("curl_easy_getinfo", api.easy_getinfo, failure);
        library.bind("curl_easy_perform", api.easy_perform, failure);
        library.bind("curl_easy_strerror", api.easy_strerror, failure);
        if (failure.empty() && api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) failure = "libcurl could not start";
      });
  return table.get();
}

}  // namespace shell::updater
