#pragma once
// Reading attributes of one object in two passes: each length alone, then all
// values together into buffers of those lengths.

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/src/signing/token_module.h"

namespace nerio {

// One entry per requested type, in order; nothing for an attribute left out.
using AttributeValues = std::vector<std::optional<std::vector<std::uint8_t>>>;

// An attribute is left out when its length query answers CKR_ATTRIBUTE_SENSITIVE
// or CKR_ATTRIBUTE_TYPE_INVALID, or CKR_OK with CK_UNAVAILABLE_INFORMATION.
// Any other failure fails the read (the error is its cause), and so does a
// module that reports more bytes than the buffer it was given.
std::expected<AttributeValues, std::string> read_attributes(const Session& session, CK_OBJECT_HANDLE object,
                                                            std::span<const CK_ATTRIBUTE_TYPE> types);

}  // namespace nerio
