#pragma once
// The process-wide keep-awake state: the handle while the machine is kept
// awake, nothing otherwise. Every call of set_keep_awake serialises on it.

#include <optional>

#include "desktop/src/power/keep_awake_handle.h"
#include "shell/util/poison_mutex.h"

namespace nerio {

extern constinit shell::PoisonMutex<std::optional<KeepAwakeHandle>> AWAKE;

}  // namespace nerio
