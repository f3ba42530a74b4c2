#pragma once

#include <optional>
#include <string>

#include "shell/assets/shared_bytes.h"

namespace shell {

// One asset as the shell's asset lookup hands it out.
struct ResolvedAsset {
  SharedBytes bytes;               // decompressed content (lossy UTF-8 for ".html" keys), shared with the cache
  std::string mime_type;           // sent as Content-Type
  std::optional<std::string> csp;  // a content-security policy, when one is configured
};

}  // namespace shell
