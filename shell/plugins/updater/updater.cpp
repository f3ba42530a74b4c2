// The updater plugin: self-update from a JSON manifest, each package verified with the
// built-in minisign public key.

#include "shell/plugins/plugins.h"

#include <string>
#include <vector>

#include "shell/app/app.h"
#include "shell/util/base64.h"

namespace shell::plugins {
namespace {

// Checks the settings now, so that a build with a broken updater configuration fails
// at start-up instead of at the first update check.
class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json& settings) override {
    if (!settings.is_object()) return std::unexpected("updater: no settings");
    auto endpoints = settings.find("endpoints");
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

std::unique_ptr<Plugin> updater() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell::plugins
