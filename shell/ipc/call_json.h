#pragma once
// Reads the JSON text of a call in one pass, straight from the message text, into the
// shell's JSON value: the same values the general JSON reader makes (non-negative integers
// unsigned, negative ones signed, numbers that do not fit or have a fraction or an
// exponent as doubles, the last of repeated keys winning at the first one's place), with
// arrays and objects nested deeper than a limit refused as they are met. Strings without
// escapes, the bulk of a large call, are copied in one piece.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "shell/app/command.h"

namespace shell::ipc {

// The error tells what is wrong and where, in the reader's own words; `too_deep` is set
// when the nesting limit was passed.
struct CallJsonError {
  std::string text;
  bool too_deep = false;
};

std::expected<Json, CallJsonError> read_call_json(std::string_view text, std::size_t max_depth);

}  // namespace shell::ipc
