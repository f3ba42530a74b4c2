#pragma once
// The application context: everything the build compiled in, made once on the
// context-creation thread.

#include <expected>
#include <string>

#include "shell/app/app_context.h"
#include "shell/assets/asset_table.h"

namespace nerio {

std::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets);

}  // namespace nerio
