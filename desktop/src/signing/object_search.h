#pragma once
// The object search: every matching handle, collected before any is used.

#include <p11-kit/pkcs11.h>

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "desktop/src/signing/token_module.h"

namespace nerio {

// C_FindObjectsInit with the template, C_FindObjects with room for 10 handles
// until a call returns none, then C_FindObjectsFinal. Any failing call fails
// the search (the error is its cause); C_FindObjectsFinal is then not called,
// and the search ends with the session, which every caller closes next.
// A C_FindObjects that reports more handles than it had room for fails the search.
std::expected<std::vector<CK_OBJECT_HANDLE>, std::string> find_objects(const Session& session,
                                                                       std::span<CK_ATTRIBUTE> search_template);

}  // namespace nerio
