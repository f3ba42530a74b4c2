/*
 * Formats times as HTTP-dates using fixed English name tables and gmtime_r, so the process locale
 * never enters. http_date_now keeps one formatted text per thread and formats again only when the
 * whole second has changed.
 */
#include "shell/http/http_date.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace shell::http {

std::string http_date(std::chrono::system_clock::time_point when) {
  static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm t{};
  gmtime_r(&seconds, &t);
  std::array<char, 32> text{};
  // A four-digit year gives 29 characters, for example "Sun, 06 Nov 1994 08:49:37 GMT", which fits
  // in 32. The % 7 and % 12 keep both table indexes in range.
  const int n = std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                              days[static_cast<std::size_t>(t.tm_wday) % 7], t.tm_mday,
                              months[static_cast<std::size_t>(t.tm_mon) % 12], t.tm_year + 1900,
                              t.tm_hour, t.tm_min, t.tm_sec);
  if (n <= 0) return {};
  // snprintf returns the length it would have written, which can be more than the buffer holds.
  // Clamping to size - 1 keeps only the bytes actually written.
  return std::string(text.data(), std::min(static_cast<std::size_t>(n), text.size() - 1));
}

}  // namespace shell::http

namespace shell::http {

std::string_view http_date_now() {
  thread_local std::time_t formatted_second = -1;
  thread_local std::string text;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // Calls within the same second return the cached thread-local text with no formatting. The first
  // call in a new second overwrites it, so an earlier view may then show the new text.
  if (now != formatted_second) {
    text = http_date(std::chrono::system_clock::from_time_t(now));
    formatted_second = now;
  }
  return text;
}

}  // namespace shell::http
