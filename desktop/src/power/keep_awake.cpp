/*
 * Keeps at most one keep-awake handle in a process-wide locked slot: enabling acquires one only
 * when the slot is empty, disabling releases it, so repeated calls with the same value change
 * nothing.
 */
#include "desktop/src/power/keep_awake.h"

#include "desktop/src/power/awake.h"

namespace nerio {

constinit shell::PoisonMutex<std::optional<KeepAwakeHandle>> AWAKE;

std::expected<bool, std::string> set_keep_awake(bool enable) {
  auto awake = AWAKE.lock();
  if (awake.poisoned()) return std::unexpected("starea keep-awake e coruptă");
  std::optional<KeepAwakeHandle>& handle = *awake;

  // Disabling with nothing held still succeeds and reports false.
  if (!enable) {
    if (handle) {
      release_keep_awake(*handle);
      handle.reset();
    }
    return false;
  }
  if (handle) return true;  // already held: nothing is created or renewed

  auto acquired = acquire_keep_awake(kKeepAwakeRequest);
  if (!acquired) return std::unexpected("aserțiunea de putere a eșuat: " + acquired.error());
  handle = *acquired;
  return true;
}

}  // namespace nerio
