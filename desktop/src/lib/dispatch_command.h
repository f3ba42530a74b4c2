#pragma once
// The program's own five commands: pkcs11_discover, pkcs11_sign, set_order_alarm,
// set_alarm_active and set_keep_awake.

#include "shell/app/app.h"

namespace nerio {

// Answers a call of one of the five commands and returns true; returns false for any
// other name (the shell then answers "Command {} not found").
bool dispatch_command(shell::CommandCall& call, const shell::AppHandle& app);

}  // namespace nerio
