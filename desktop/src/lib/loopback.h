#pragma once

#include "shell/http/loopback_hold.h"

namespace nerio {

// Whether this process's loopback server holds its port: the one the server reports to
// and the access check reads. Lives as long as the process.
shell::http::LoopbackHold& loopback_hold();

}  // namespace nerio
