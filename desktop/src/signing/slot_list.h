#pragma once
// The slots of a module that hold a token.

#include <p11-kit/pkcs11.h>

#include <expected>
#include <string>
#include <vector>

#include "desktop/src/signing/token_module.h"

namespace nerio {

// C_GetSlotList with tokenPresent = CK_TRUE: the count first, then the list,
// asked again while the module answers CKR_BUFFER_TOO_SMALL. The error is the
// cause ("C_GetSlotList: CKR_..."). A module that keeps changing its count or
// reports more slots than it was given room for fails instead of being trusted.
std::expected<std::vector<CK_SLOT_ID>, std::string> token_slots(const TokenModule& module);

}  // namespace nerio
