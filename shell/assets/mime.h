#pragma once
// The MIME type that the shell's asset lookup names for an asset: content
// sniffing first (skipped for ".svg"), then the suffix of the request path.

#include <string_view>

namespace shell {

// `p` is the normalised request path (no leading "/"), not the key that was found.
std::string_view mime_type_for(std::string_view content, std::string_view p);

// The type that content sniffing alone gives, or empty when no signature matches.
std::string_view sniff_mime_type(std::string_view content);

// The type for the text after the last "." of p (all of p when it has none).
std::string_view mime_type_by_suffix(std::string_view p);

}  // namespace shell
