/*
 * Defines four plugin classes and the factory functions that create them. The opener, notification
 * and process plugins here supply only a name, and the first two also supply page scripts. Before
 * the notification script is returned, its "__TEMPLATE_windows__" placeholder is set to false. The
 * updater plugin checks its settings in initialize, so a bad configuration fails at start-up. It
 * keeps the https endpoints and the decoded public key file text.
 */
#include "shell/plugins/plugins.h"

#include <string>
#include <vector>

#include "shell/app/app.h"
#include "shell/util/base64.h"
#include "shell_js.h"

namespace shell::plugins {
namespace {

class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::vector<std::string> init_scripts() const override { return {std::string(js::opener_links_js_text())}; }
};

class NotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  std::vector<std::string> init_scripts() const override {
    std::string script = std::string(js::notification_init_js_text());
    const std::string placeholder = "__TEMPLATE_windows__";
    // Only the first occurrence of the placeholder is replaced, and a script without it is
    // returned unchanged.
    if (auto pos = script.find(placeholder); pos != std::string::npos) script.replace(pos, placeholder.size(), "false");
    return {script};
  }
};

class ProcessPlugin : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
};

// Checks the settings now, so that a build with a broken updater configuration fails
// at start-up instead of at the first update check.
class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json& settings) override {
    if (!settings.is_object()) return std::unexpected("updater: no settings");
    auto endpoints = settings.find("endpoints");
    // Example: {"endpoints": []} fails here, as does a missing key or a string in place of the
    // array.
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty())
      return std::unexpected("updater: \"endpoints\" must be a non-empty array");
    for (const auto& e : *endpoints) {
      if (!e.is_string() || !e.get<std::string>().starts_with("https://"))
        return std::unexpected("updater: every endpoint must be an https URL");
      endpoints_.push_back(e.get<std::string>());
    }
    auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string()) return std::unexpected("updater: \"pubkey\" missing");
    auto bytes = base64_decode(pubkey->get_ref<const std::string&>());
    if (!bytes) return std::unexpected("updater: \"pubkey\" is not Base64: " + bytes.error());
    std::string file(bytes->begin(), bytes->end());
    // The decoded pubkey must start with "untrusted comment:" and hold at least one line break, as
    // a minisign public key file does; the key itself is not parsed here.
    if (file.find("untrusted comment:") != 0 || file.find('\n') == std::string::npos)
      return std::unexpected("updater: \"pubkey\" is not a minisign public key file");
    pubkey_file_ = std::move(file);
    return {};
  }

 private:
  std::vector<std::string> endpoints_;
  std::string pubkey_file_;
};

}  // namespace

std::unique_ptr<Plugin> opener() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<Plugin> notification() { return std::make_unique<NotificationPlugin>(); }
std::unique_ptr<Plugin> process() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> updater() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell::plugins
