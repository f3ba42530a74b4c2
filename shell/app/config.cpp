/*
 * Parses semantic version strings and reads the builtin configuration from JSON text. from_json
 * walks the document with Reader, a cursor that tracks its dotted path: its typed reads turn a
 * missing optional member into a default and a wrong type into an error naming that path, and
 * TRY_ASSIGN returns the first such error. Version text is split on '+', then '-', then dots, and
 * parse_number checks each core number.
 */
#include "shell/app/config.h"

#include <charconv>

namespace shell {
namespace {

using Json = nlohmann::ordered_json;

// Empty text and leading zeros are refused, so "0" passes but "01" does not; from_chars then
// refuses signs, values beyond 64 bits and trailing characters, as in "1a".
std::expected<std::uint64_t, std::string> parse_number(std::string_view text, std::string_view what) {
  if (text.empty() || (text.size() > 1 && text[0] == '0'))
    return std::unexpected(std::string("invalid ") + std::string(what) + " number in version");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::unexpected(std::string("invalid ") + std::string(what) + " number in version");
  return value;
}

// Gives at least one part and keeps empty ones: "a..b" gives a, an empty part and b, and "" gives
// one empty part; callers refuse the empties they cannot take.
std::vector<std::string> split_dots(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    // With no dot left, dot - start is very large and substr clamps it to the end of the text.
    parts.emplace_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Typed readers: a missing optional member gives the default; a wrong type is an error naming the path.
struct Reader {
  const Json& node;
  std::string path;

  // A null value counts as absent, so "version": null reads as if the key were missing.
  const Json* member(std::string_view key) const {
    auto it = node.find(std::string(key));
    return it == node.end() || it->is_null() ? nullptr : &*it;
  }
  // At the root the path is empty and keys are named bare; under application.security the key csp
  // becomes application.security.csp.
  std::string where(std::string_view key) const { return path.empty() ? std::string(key) : path + "." + std::string(key); }

  std::expected<std::optional<std::string>, std::string> opt_string(std::string_view key) const {
    const Json* v = member(key);
    if (!v) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(where(key) + ": expected a string");
    return std::optional<std::string>{v->get<std::string>()};
  }
  std::expected<std::string, std::string> string(std::string_view key) const {
    auto v = opt_string(key);
    if (!v) return std::unexpected(v.error());
    // Unlike opt_string, absence or null is an error here, such as "build.export_folder: missing".
    if (!*v) return std::unexpected(where(key) + ": missing");
    return **v;
  }
  std::expected<bool, std::string> boolean(std::string_view key) const {
    const Json* v = member(key);
    // An absent or null boolean reads as false.
    if (!v) return false;
    if (!v->is_boolean()) return std::unexpected(where(key) + ": expected true or false");
    return v->get<bool>();
  }
  std::expected<std::vector<std::string>, std::string> strings(std::string_view key) const {
    std::vector<std::string> out;
    const Json* v = member(key);
    if (!v) return out;
    if (!v->is_array()) return std::unexpected(where(key) + ": expected an array of strings");
    for (const auto& e : *v) {
      if (!e.is_string()) return std::unexpected(where(key) + ": expected an array of strings");
      out.push_back(e.get<std::string>());
    }
    return out;
  }
  // A missing or non-object member yields a cursor over a shared empty object, so every read under
  // it gives its default instead of an error, while the path still grows for error texts.
  Reader child(std::string_view key) const {
    static const Json empty = Json::object();
    const Json* v = member(key);
    return Reader{v && v->is_object() ? *v : empty, where(key)};
  }
};

// Usable only in a function returning std::expected with a std::string error: a failed expr
// returns that error from the enclosing function, a good one is moved into lhs.
#define TRY_ASSIGN(lhs, expr)                         \
  do {                                                \
    auto tmp_ = (expr);                               \
    if (!tmp_) return std::unexpected(tmp_.error());  \
    lhs = std::move(*tmp_);                           \
  } while (0)

bool is_absolute_url(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : url.substr(0, colon))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  return url.size() > colon + 3;
}

}  // namespace

std::expected<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  // Build metadata is cut off first, so a '-' inside it, as in "1.0.0+a-b", does not start a
  // pre-release; the first '-' left then starts the pre-release, which may hold more dashes.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build_metadata = split_dots(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = split_dots(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  // For "1.2.3-rc.1+b.5" the build metadata is b and 5, the pre-release rc and 1, and the core
  // gives 1, 2 and 3.
  auto core = split_dots(text);
  if (core.size() != 3) return std::unexpected("version must be major.minor.patch: " + std::string(text));
  TRY_ASSIGN(v.major, parse_number(core[0], "major"));
  TRY_ASSIGN(v.minor, parse_number(core[1], "minor"));
  TRY_ASSIGN(v.patch, parse_number(core[2], "patch"));
  // Empty identifiers kept by split_dots are refused here, as in "1.2.3-" or "1.2.3-rc..1".
  for (const auto& list : {v.pre_release, v.build_metadata})
    for (const auto& id : list)
      if (id.empty()) return std::unexpected("empty identifier in version");
  return v;
}

std::string SemanticVersion::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The first identifier takes the lead sign and each later one a dot, so the version above is
  // written back as "1.2.3-rc.1+b.5".
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) s += (i == 0 ? lead : '.') + ids[i];
  };
  join('-', pre_release);
  join('+', build_metadata);
  return s;
}

std::expected<BuiltinConfig, std::string> BuiltinConfig::from_json(std::string_view text) {
  // Parsed without exceptions: malformed text comes back discarded and is reported with the same
  // error as a valid non-object such as an array.
  Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return std::unexpected("configuration is not a JSON object");
  Reader r{root, ""};
  BuiltinConfig c;
  TRY_ASSIGN(c.product_name, r.opt_string("product_name"));
  TRY_ASSIGN(c.main_binary_name, r.opt_string("main_binary_name"));
  TRY_ASSIGN(c.version, r.opt_string("version"));
  // identifier is the only required top-level member; the three before it may be absent.
  TRY_ASSIGN(c.identifier, r.string("identifier"));

  Reader app = r.child("application");
  if (const Json* windows = app.member("windows")) {
    if (!windows->is_array()) return std::unexpected("application.windows: expected an array");
    for (const auto& w : *windows) {
      if (!w.is_object()) return std::unexpected("application.windows: expected objects");
      // The path names the array without an index, so an error does not say which window; each
      // window needs both label and url.
      Reader wr{w, "application.windows[]"};
      WindowDefinition def;
      TRY_ASSIGN(def.label, wr.string("label"));
      TRY_ASSIGN(def.url, wr.string("url"));
      c.application.windows.push_back(std::move(def));
    }
  }
  Reader sec = app.child("security");
  auto& s = c.application.security;
  TRY_ASSIGN(s.csp, sec.opt_string("csp"));
  TRY_ASSIGN(s.dev_csp, sec.opt_string("dev_csp"));
  TRY_ASSIGN(s.freeze_prototype, sec.boolean("freeze_prototype"));
  TRY_ASSIGN(s.csp_modification_disabled, sec.boolean("csp_modification_disabled"));
  Reader asset_protocol = sec.child("asset_protocol");
  TRY_ASSIGN(s.asset_protocol_enabled, asset_protocol.boolean("enabled"));
  TRY_ASSIGN(s.asset_protocol_scope, asset_protocol.strings("scope"));
  std::optional<std::string> pattern;
  TRY_ASSIGN(pattern, sec.opt_string("pattern"));
  // Only "direct" and "isolated" are accepted; absent or null gives direct.
  if (pattern && *pattern != "direct" && *pattern != "isolated")
    return std::unexpected("application.security.pattern: expected \"direct\" or \"isolated\"");
  s.pattern = pattern && *pattern == "isolated" ? SecuritySettings::Pattern::isolated : SecuritySettings::Pattern::direct;
  TRY_ASSIGN(s.capabilities, sec.strings("capabilities"));
  // Headers and the tray icon are kept as raw JSON, with no check of their shape.
  if (const Json* h = sec.member("headers")) s.headers = *h;
  if (const Json* t = app.member("tray_icon")) c.application.tray_icon = *t;
  TRY_ASSIGN(c.application.macos_private_api, app.boolean("macos_private_api"));
  TRY_ASSIGN(c.application.global_script_interface, app.boolean("global_script_interface"));
  TRY_ASSIGN(c.application.gtk_app_id, app.boolean("gtk_app_id"));

  Reader build = r.child("build");
  TRY_ASSIGN(c.build.dev_url, build.opt_string("dev_url"));
  if (c.build.dev_url && !is_absolute_url(*c.build.dev_url))
    return std::unexpected("build.dev_url: not an absolute URL: " + *c.build.dev_url);
  // Required even though the build section itself is optional: with no build section this fails as
  // build.export_folder: missing.
  TRY_ASSIGN(c.build.export_folder, build.string("export_folder"));
  TRY_ASSIGN(c.build.before_dev_command, build.opt_string("before_dev_command"));
  TRY_ASSIGN(c.build.before_build_command, build.opt_string("before_build_command"));
  TRY_ASSIGN(c.build.before_bundle_command, build.opt_string("before_bundle_command"));
  TRY_ASSIGN(c.build.remove_unused_commands, build.boolean("remove_unused_commands"));

  Reader bundle = r.child("bundle");
  // Absent targets or the string "all" leave all_targets true; any other value must be an array of
  // strings, so a string other than "all" is an error.
  if (const Json* t = bundle.member("targets"); t && !(t->is_string() && *t == "all")) {
    c.bundle.all_targets = false;
    TRY_ASSIGN(c.bundle.targets, bundle.strings("targets"));
  }
  TRY_ASSIGN(c.bundle.icon_files, bundle.strings("icon_files"));
  TRY_ASSIGN(c.bundle.publisher, bundle.opt_string("publisher"));
  TRY_ASSIGN(c.bundle.copyright, bundle.opt_string("copyright"));

  if (const Json* plugins = r.member("plugins")) {
    if (!plugins->is_object()) return std::unexpected("plugins: expected an object");
    // std::map orders the settings by plugin name, so the file's order is not kept; each value is
    // copied as raw JSON.
    for (const auto& [name, settings] : plugins->items()) c.plugin_settings.emplace(name, settings);
  }
  return c;
}

}  // namespace shell
