/*
 * Checks, before any download, that a signature's trusted comment is authentic, names the
 * manifest's offered version and that this version is newer than the installed one.
 * signed_version_text takes the version from the comment's leading "version:" field, and
 * check_signed_release runs the checks in that order.
 */
#include "shell/plugins/updater/release_check.h"

#include "shell/plugins/updater/version_order.h"

namespace shell::updater {

std::optional<std::string_view> signed_version_text(std::string_view trusted_comment) {
  constexpr std::string_view field = "version:";
  if (!trusted_comment.starts_with(field)) return std::nullopt;
  std::string_view rest = trusted_comment.substr(field.size());
  // With no space or tab after the version, find_first_of gives npos and substr keeps the whole
  // rest: "version:1.4.0" gives "1.4.0".
  std::string_view version = rest.substr(0, rest.find_first_of(" \t"));
  // "version: 1.4.0" stops at once at the space, so it names no version.
  if (version.empty()) return std::nullopt;
  return version;
}

std::expected<void, std::string> check_signed_release(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      std::string_view offered_version,
                                                      const SemanticVersion& installed) {
  auto refused = [](const std::string& why) { return std::unexpected("the update was refused: " + why); };
  // Authenticity comes first, so no later check reads an unverified comment.
  if (auto authentic = minisign_verify_trusted_comment(key, signature); !authentic) return refused(authentic.error());
  const std::string offered(offered_version);
  auto named = signed_version_text(signature.trusted_comment);
  if (!named)
    return refused("its signature names no version (trusted comment \"" + signature.trusted_comment +
                   "\"), the manifest offers " + offered);
  const std::string signed_text(*named);
  // Compared as text, before parsing, so the manifest's spelling must match the signed one
  // exactly.
  if (signed_text != offered)
    return refused("its signature is for version " + signed_text + ", the manifest offers " + offered);
  auto version = SemanticVersion::parse(signed_text);
  if (!version) return refused("its signature names a version that is not a semantic version: " + signed_text);
  // The same comparison as the update check: only a newer release installs.
  if (compare_precedence(*version, installed) <= 0)
    return refused("its signature is for version " + signed_text + ", which is not newer than the installed " +
                   installed.to_string());
  return {};
}

}  // namespace shell::updater
