#pragma once

#include <chrono>
#include <string>

namespace shell::http {

// The time as an HTTP-date in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
// Independent of the process locale.
std::string http_date(std::chrono::system_clock::time_point when);

}  // namespace shell::http
