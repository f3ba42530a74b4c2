#pragma once
// The program's own commands decode their arguments with the shell's reader, so that their
// rejection texts are the shell's.

#include "shell/app/command_args.h"

namespace nerio {

using shell::CommandArgs;
using shell::describe_json_value;

}  // namespace nerio
