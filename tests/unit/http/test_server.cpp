/*
 * Provides the stock test handler: /size/N answers N bytes of patterned octet-stream, /missing
 * gets a plain-text 404, and any other target gets its method and target echoed back.
 */
#include "tests/unit/http/test_server.h"

#include <charconv>
#include <string_view>

namespace shell::http::testing {

Response sample_reply(const Request& request) {
  const std::string_view target = request.target;
  if (target.starts_with("/size/")) {
    std::size_t size = 0;
    // When no digits follow "/size/", from_chars leaves size at 0, giving an empty body.
    std::from_chars(target.data() + 6, target.data() + target.size(), size);
    std::string body(size, 'x');
    // Puts a letter every 997 bytes; for 2000 bytes, positions 0, 997 and 1994 hold a, b and c.
    for (std::size_t i = 0; i < size; i += 997) body[i] = static_cast<char>('a' + (i / 997) % 26);
    return {200, {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-cache"}}, std::move(body)};
  }
  if (target == "/missing") return {404, {{"Content-Type", "text/plain; charset=UTF-8"}}, "Not found"};
  return {200, {{"Content-Type", "text/plain"}, {"Cache-Control", "no-cache"}},
          std::string(request.method) + " " + std::string(request.target)};
}

}  // namespace shell::http::testing
