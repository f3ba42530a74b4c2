/*
 * Reads an update manifest from JSON and selects one platform's package from it, turning every
 * defect into a sentence. A defect in the manifest's form gets the "malformed" prefix, while a
 * missing platform or a non-https address gets its own wording. The version is checked as a
 * semantic version whose identifiers obey stricter rules, and pub_date is checked for RFC 3339
 * form. The package's signature is the Base64 of a whole minisign signature file, which is decoded
 * and then parsed. Helpers check identifiers, dates and https addresses, and current_platform
 * names this build's entry at compile time.
 */
#include "shell/plugins/updater/manifest.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "shell/util/base64.h"

namespace shell::updater {
namespace {

using Json = nlohmann::ordered_json;

// Tests ASCII digits only, independent of the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Identifiers after "-" and "+" hold only ASCII letters, digits and "-"; a numeric
// pre-release identifier has no leading zero.
bool valid_identifiers(const SemanticVersion& v) {
  auto allowed = [](const std::string& id) {
    return std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
  };
  for (const auto& id : v.pre_release) {
    if (!allowed(id)) return false;
    // Rejects "007" as a pre-release identifier but accepts "0" and "0a".
    if (id.size() > 1 && id[0] == '0' && std::all_of(id.begin(), id.end(), is_digit)) return false;
  }
  // Build metadata has no leading-zero rule, so "+007" passes.
  return std::all_of(v.build_metadata.begin(), v.build_metadata.end(), allowed);
}

// "2026-05-04T10:00:00Z", with optional fractional seconds and a "+hh:mm" or "-hh:mm" offset.
bool is_rfc3339(std::string_view t) {
  auto digits = [&](std::size_t at, std::size_t n) {
    if (t.size() < at + n) return false;
    return std::all_of(t.begin() + at, t.begin() + at + n, is_digit);
  };
  // The length test guarantees that index 19 exists before the fraction and zone are read, so a
  // bare "2026-05-04T10:00:00" with no zone fails.
  if (!(digits(0, 4) && t.size() > 19 && t[4] == '-' && digits(5, 2) && t[7] == '-' && digits(8, 2) &&
        (t[10] == 'T' || t[10] == 't' || t[10] == ' ') && digits(11, 2) && t[13] == ':' && digits(14, 2) &&
        t[16] == ':' && digits(17, 2)))
    return false;
  auto number = [&](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
  // Each field is checked only against its own range: month 1–12, day 1–31, hour up to 23, minute
  // up to 59, and second up to 60 to allow a leap second.
  if (number(5) < 1 || number(5) > 12 || number(8) < 1 || number(8) > 31 || number(11) > 23 || number(14) > 59 ||
      number(17) > 60)
    return false;
  std::size_t at = 19;
  if (t[at] == '.') {
    std::size_t start = ++at;
    while (at < t.size() && is_digit(t[at])) ++at;
    // A "." must be followed by at least one digit, so "10:00:00.Z" fails.
    if (at == start) return false;
  }
  std::string_view zone = t.substr(at);
  if (zone == "Z" || zone == "z") return true;
  // Anything other than "Z" or an exact "±hh:mm" fails, including an empty zone. "+05:30" passes
  // and "+24:00" does not.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && is_digit(zone[1]) && is_digit(zone[2]) &&
         zone[3] == ':' && is_digit(zone[4]) && is_digit(zone[5]) && (zone[1] - '0') * 10 + (zone[2] - '0') <= 23 &&
         (zone[4] - '0') * 10 + (zone[5] - '0') <= 59;
}

std::unexpected<std::string> malformed(const std::string& what) {
  return std::unexpected("the update manifest is malformed: " + what);
}

}  // namespace

// The choice is made at compile time, so a target with no name here does not build.
std::string_view current_platform() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__APPLE__) && defined(__x86_64__)
  return "darwin-x86_64";
#elif defined(__APPLE__) && defined(__aarch64__)
  return "darwin-aarch64";
#else
#error "no update platform name for this target"
#endif
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  char first = url[scheme.size()];
  return first != '/' && first != '?' && first != '#' && first != ':' && first != '@';
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json_text,
                                                                 std::string_view platform) {
  // With exceptions off, a parse failure yields a discarded value in place of a throw.
  Json root = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return malformed("it is not JSON");
  if (!root.is_object()) return malformed("it is not a JSON object");
  UpdateManifest m;

  auto version = root.find("version");
  if (version == root.end() || !version->is_string()) return malformed("\"version\" is missing or not a string");
  m.version_text = version->get<std::string>();
  auto parsed = SemanticVersion::parse(m.version_text);
  if (!parsed || !valid_identifiers(*parsed))
    return malformed("\"version\" is not a semantic version: " + m.version_text);
  m.version = std::move(*parsed);

  // A missing or null "notes" leaves the notes empty, while any other non-string value is an
  // error.
  if (auto notes = root.find("notes"); notes != root.end() && !notes->is_null()) {
    if (!notes->is_string()) return malformed("\"notes\" is not a string");
    m.notes = notes->get<std::string>();
  }
  // A missing or null "pub_date" leaves it as nullopt.
  if (auto date = root.find("pub_date"); date != root.end() && !date->is_null()) {
    if (!date->is_string() || !is_rfc3339(date->get_ref<const std::string&>()))
      return malformed("\"pub_date\" is not an RFC 3339 date and time");
    m.pub_date = date->get<std::string>();
  }

  auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) return malformed("\"platforms\" is missing or not an object");
  auto entry = platforms->find(std::string(platform));
  // Not worded as malformed, because a manifest may validly omit some platforms.
  if (entry == platforms->end())
    return std::unexpected("the update manifest has no package for " + std::string(platform));
  if (!entry->is_object()) return malformed("the \"" + std::string(platform) + "\" entry is not an object");
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string()) return malformed("the package's \"url\" is missing or not a string");
  m.url = url->get<std::string>();
  if (!is_https_url(m.url)) return std::unexpected("the update package's address is not https: " + m.url);
  auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string())
    return malformed("the package's \"signature\" is missing or not a string");
  // The field holds the Base64 of the whole signature file text, and that text is parsed in turn.
  auto file = base64_decode(signature->get_ref<const std::string&>());
  if (!file) return malformed("the package's \"signature\" is not Base64: " + file.error());
  auto parsed_signature =
      MinisignSignature::parse(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (!parsed_signature) return malformed("the package's \"signature\": " + parsed_signature.error());
  m.signature = std::move(*parsed_signature);
  return m;
}

}  // namespace shell::updater
