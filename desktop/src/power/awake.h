#pragma once
// The process-wide keep-awake state: the handle while the machine is kept
// awake, nothing otherwise. Every call of set_keep_awake serialises on it.

#include <optional>

#include "desktop/src/power/keep_awake_handle.h"
#include "desktop/src/power/poisonable_mutex.h"

namespace nerio {

extern constinit power::PoisonableMutex<std::optional<KeepAwakeHandle>> AWAKE;

}  // namespace nerio
