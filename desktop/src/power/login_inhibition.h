#pragma once
// The idle-system assertion: an "idle" inhibitor lock of org.freedesktop.login1
// on the system bus, in "block" mode. logind holds the lock for as long as the
// file descriptor it hands out stays open; closing it releases the lock.

#include <expected>
#include <string>

#include "desktop/src/power/power_status.h"
#include "desktop/src/power/unique_fd.h"

namespace nerio::power {

class LoginInhibition {
 public:
  static std::expected<LoginInhibition, PowerStatus> inhibit(const std::string& who, const std::string& why);

  // Closes the lock's descriptor. Later calls do nothing.
  PowerStatus release() noexcept {
    lock_.reset();
    return PowerStatus::success;
  }

 private:
  explicit LoginInhibition(UniqueFd lock) noexcept : lock_(std::move(lock)) {}

  UniqueFd lock_;
};

}  // namespace nerio::power
