#pragma once
// The shell's owning pointers for GLib objects, under the names the power layer uses.

#include "shell/util/gobject_ptr.h"

namespace nerio::power {

using shell::GErrorPtr;
using shell::GObjectPtr;
using shell::GVariantPtr;

}  // namespace nerio::power
