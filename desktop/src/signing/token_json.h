#pragma once
// The JSON forms of the token commands' replies: keys in field order, slot_id
// as an unsigned 64-bit number. Compact text comes from dump() with no indent.

#include <nlohmann/json.hpp>

#include <vector>

#include "desktop/src/signing/token_types.h"

namespace nerio {

nlohmann::ordered_json to_json(const TokenInfo& token);
nlohmann::ordered_json to_json(const std::vector<TokenInfo>& tokens);
nlohmann::ordered_json to_json(const SignResult& result);

}  // namespace nerio
