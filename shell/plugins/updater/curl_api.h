#pragma once
// The HTTPS client's functions, from libcurl opened on the first update check.

#include <curl/curl.h>

#include <expected>
#include <string>

namespace shell::updater {

struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
};

// Loads libcurl and runs its global set-up once; the same outcome for every later call.
std::expected<const CurlApi*, std::string> curl_api();

}  // namespace shell::updater
