#pragma once
// The display assertion: an org.freedesktop.ScreenSaver inhibition on the
// session bus. It is kept on the connection that made it, because the service
// takes UnInhibit only from that sender and drops the inhibition when the
// sender leaves the bus.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "desktop/src/power/bus_connection.h"
#include "desktop/src/power/power_status.h"

namespace nerio::power {

class ScreenSaverInhibition {
 public:
  static std::expected<ScreenSaverInhibition, PowerStatus> inhibit(const std::string& application,
                                                                   const std::string& reason);

  ScreenSaverInhibition(ScreenSaverInhibition&& other) noexcept
      : connection_(std::move(other.connection_)), cookie_(other.cookie_) {
    other.connection_.reset();  // the moved-from object must not UnInhibit
  }
  ScreenSaverInhibition& operator=(ScreenSaverInhibition&&) = delete;
  ~ScreenSaverInhibition() { release(); }

  // UnInhibit with the cookie, then drop the connection. Later calls do nothing.
  PowerStatus release() noexcept;

 private:
  ScreenSaverInhibition(BusConnection connection, std::uint32_t cookie) noexcept
      : connection_(std::move(connection)), cookie_(cookie) {}

  std::optional<BusConnection> connection_;
  std::uint32_t cookie_;
};

}  // namespace nerio::power
