#pragma once
// The update manifest that a release publishes: the newest version, its notes and date,
// and per platform the package's https address and its minisign signature.
//
//   {"version": "1.4.0", "notes": "...", "pub_date": "2026-05-04T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the .minisig file>"}}}

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/config.h"
#include "shell/plugins/updater/minisign.h"

namespace shell::updater {

// The largest manifest the updater reads.
inline constexpr std::size_t kManifestLimit = 1024 * 1024;

// The key of this build's entry under "platforms".
std::string_view current_platform();

struct UpdateManifest {
  std::string version_text;  // as published
  SemanticVersion version;
  std::string notes;
  std::optional<std::string> pub_date;  // RFC 3339, as published
  std::string url;                      // the package's address, always https
  MinisignSignature signature;
};

// Reads a manifest and picks `platform`'s package. Every error is a sentence that says
// what is wrong with the manifest.
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json_text,
                                                                 std::string_view platform);

// Whether `url` is an absolute https address with a host.
bool is_https_url(std::string_view url);

}  // namespace shell::updater
