#pragma once
// Everything the command dispatcher needs from token signing.

#include "desktop/src/signing/pkcs11_discover.h"
#include "desktop/src/signing/pkcs11_sign.h"
#include "desktop/src/signing/token_json.h"
#include "desktop/src/signing/token_types.h"
