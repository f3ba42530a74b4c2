#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace shell::http {

// The time as an HTTP-date in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
// Independent of the process locale.
std::string http_date(std::chrono::system_clock::time_point when);

// The present time as an HTTP-date, formatted once per second per thread;
// valid until the calling thread asks again.
std::string_view http_date_now();

}  // namespace shell::http
