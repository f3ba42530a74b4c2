/*
 * Provides one LoopbackHold, built on first use, for the process.
 */
#include "desktop/src/lib/loopback.h"

namespace nerio {

shell::http::LoopbackHold& loopback_hold() {
  static shell::http::LoopbackHold hold;
  return hold;
}

}  // namespace nerio
