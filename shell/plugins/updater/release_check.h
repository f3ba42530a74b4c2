#pragma once
// Ties a signed package to the release the manifest offers. The manifest itself is not
// signed; the package's signature is, and so is its trusted comment, which names the
// release's version in the form the release tool writes:
//
//   trusted comment: version:1.4.0 file:nerio-1.4.0-linux-x86_64
//
// (the comment begins with "version:" and the version, ended by a space, a tab or the
// end of the comment). A package installs only when that version is the manifest's and
// newer than the installed one, so a host cannot put an older signed release back.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/config.h"
#include "shell/plugins/updater/minisign.h"

namespace shell::updater {

// The version text a trusted comment names, if it names one.
std::optional<std::string_view> signed_version_text(std::string_view trusted_comment);

// Checks, before anything is downloaded, that the signature's trusted comment is
// authentic, names `offered_version` (the manifest's text) and that this version is newer
// than `installed`. The error names the versions involved.
std::expected<void, std::string> check_signed_release(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      std::string_view offered_version,
                                                      const SemanticVersion& installed);

}  // namespace shell::updater
