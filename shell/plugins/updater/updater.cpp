// The updater plugin: checks the update manifest, downloads the package beside the
// executable, verifies it with the built-in minisign key and installs it over the
// running executable. Network and disk work runs on the plugin's worker threads; each
// answer goes back through the call's reply.

#include "shell/plugins/plugins.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/app/resource_table.h"
#include "shell/ipc/channel.h"
#include "shell/plugins/updater/https_fetch.h"
#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/package_download.h"
#include "shell/plugins/updater/serial_worker.h"
#include "shell/plugins/updater/version_order.h"

namespace shell::plugins {
namespace {

using namespace shell::updater;

// An update that a check found, held for the page by resource id: what the manifest
// offered and, after a download, the verified package waiting to be installed.
class PendingUpdate : public Resource {
 public:
  explicit PendingUpdate(UpdateManifest offer) : offer_(std::move(offer)) {}
  const UpdateManifest& offer() const { return offer_; }

  // One download or installation at a time per update.
  bool try_begin() {
    std::lock_guard lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    return true;
  }
  void end() {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
  void keep(PackageFile package) {
    std::lock_guard lock(mutex_);
    package_ = std::move(package);
  }
  std::optional<PackageFile> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(package_, std::nullopt);
  }

 private:
  const UpdateManifest offer_;
  std::mutex mutex_;
  bool busy_ = false;
  std::optional<PackageFile> package_;  // its file goes with this resource unless installed
};

// Ends an update's busy state however the job ends.
struct BusyGuard {
  std::shared_ptr<PendingUpdate> update;
  ~BusyGuard() { update->end(); }
};

std::string invalid_args(std::string_view command, std::string_view key, const std::string& cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + cause;
}

class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  std::expected<void, std::string> initialize(const AppHandle& app, const Json& settings) override {
    if (!settings.is_object()) return std::unexpected("updater: no settings");
    auto endpoints = settings.find("endpoints");
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty())
      return std::unexpected("updater: \"endpoints\" must be a non-empty array");
    for (const auto& e : *endpoints) {
      if (!e.is_string() || !is_https_url(e.get_ref<const std::string&>()))
        return std::unexpected("updater: every endpoint must be an https URL");
      endpoints_.push_back(e.get<std::string>());
    }
    auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string()) return std::unexpected("updater: \"pubkey\" missing");
    auto key = MinisignPublicKey::from_base64_file(pubkey->get_ref<const std::string&>());
    if (!key) return std::unexpected("updater: \"pubkey\": " + key.error());
    key_ = *key;
    // Resolved now: once an update is installed the link names the replaced file.
    auto executable = running_executable_path();
    if (!executable) return std::unexpected("updater: " + executable.error());
    executable_ = std::move(*executable);
    app_ = app;
    current_version_ = app.package().version;
    user_agent_ = app.package().name + "/" + current_version_.to_string();
    resources_ = app.state<ResourceTable>();
    if (!resources_) return std::unexpected("updater: the shell has no resource table");
    checks_ = std::make_unique<SerialWorker>("update-check");
    installs_ = std::make_unique<SerialWorker>("update-install");
    return {};
  }

  bool handles(std::string_view command) const override {
    return command == "check" || command == "download" || command == "install" || command == "download_and_install";
  }

  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    if (command == "check") return check(call);
    const Json* args = std::get_if<Json>(&call.payload);
    if (!args || !args->is_object()) return call.reply.reject(invalid_args(command, "rid", "expected a JSON object"));
    auto rid = args->find("rid");
    if (rid == args->end()) return call.reply.reject(invalid_args(command, "rid", "command " + std::string(command) + " missing required key rid"));
    if (!rid->is_number_unsigned() || rid->get<std::uint64_t>() > UINT32_MAX)
      return call.reply.reject(invalid_args(command, "rid", "expected a resource id"));
    auto update = resources_->get<PendingUpdate>(call.page, rid->get<ResourceTable::Id>());
    if (!update) return call.reply.reject("there is no update with resource id " + std::to_string(rid->get<std::uint64_t>()));

    std::optional<ipc::Channel> channel;
    if (command != "install") {
      auto on_event = args->find("onEvent");
      if (on_event == args->end())
        return call.reply.reject(invalid_args(command, "onEvent", "command " + std::string(command) + " missing required key onEvent"));
      channel = ipc::Channel::from_argument(app, call.page, *on_event);
      if (!channel) return call.reply.reject(invalid_args(command, "onEvent", "expected a channel"));
    }
    if (!update->try_begin()) return call.reply.reject("the update is already being downloaded or installed");
    const bool download = command != "install", install = command != "download";
    installs_->post([this, update, download, install, channel = std::move(channel), reply = std::move(call.reply)]() mutable {
      BusyGuard busy{update};
      answer(reply, [&]() -> std::expected<Json, std::string> {
        if (download) {
          auto package = download_package(*update, *channel);
          if (!package) return std::unexpected(package.error());
          update->keep(std::move(*package));
        }
        if (install) {
          auto package = update->take();
          if (!package) return std::unexpected("the update has not been downloaded yet");
          if (auto installed = package->install_over(executable_); !installed)
            return std::unexpected("could not install the update: " + installed.error());
        }
        return Json(nullptr);
      });
    });
  }

 private:
  // Runs a job's body and sends its result (none when the body leaves the answer to
  // later); nothing it throws leaves the worker.
  template <typename Body>
  static void answer(Reply& reply, Body&& body) {
    try {
      auto result = body();
      if (!result) return reply.reject(result.error());
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*result)>, Json>) reply.resolve(*result);
      else if (*result) reply.resolve(**result);
    } catch (const std::exception& e) {
      reply.reject(std::string("the updater failed: ") + e.what());
    }
  }

  void check(CommandCall& call) {
    checks_->post([this, page = call.page, reply = std::move(call.reply)]() mutable {
      std::optional<UpdateManifest> newer;
      answer(reply, [&]() -> std::expected<std::optional<Json>, std::string> {
        auto manifest = fetch_manifest();
        if (!manifest) return std::unexpected(manifest.error());
        if (compare_precedence(manifest->version, current_version_) <= 0) return Json(nullptr);
        newer = std::move(*manifest);
        return std::nullopt;  // answered below, once the update is held for the page
      });
      if (newer) hold_for_page(page, std::move(*newer), std::move(reply));
    });
  }

  // Adds the update to the page's resources on the main thread, where pages go: a page
  // that has gone by now gets nothing, so nothing is held for it that would never be freed.
  void hold_for_page(const PageRef& page, UpdateManifest manifest, Reply reply) {
    auto pending = std::make_shared<PendingUpdate>(std::move(manifest));
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    app_->run_on_main_thread([this, page, pending, shared_reply] {
      if (!app_->core().pages.live(page)) return;
      const UpdateManifest& offer = pending->offer();
      shared_reply->resolve(Json{{"rid", resources_->add(page, pending)},
                                 {"currentVersion", current_version_.to_string()},
                                 {"version", offer.version_text},
                                 {"date", offer.pub_date ? Json(*offer.pub_date) : Json(nullptr)},
                                 {"body", offer.notes}});
    });
  }

  // Tries the endpoints in order; the first manifest that arrives and reads well counts.
  std::expected<UpdateManifest, std::string> fetch_manifest() const {
    std::string failure;
    for (const auto& endpoint : endpoints_) {
      FetchLimits limits{.max_bytes = kManifestLimit};
      auto text = https_get_text(endpoint, limits, user_agent_);
      if (!text) {
        failure = "could not check for updates at " + endpoint + ": " + text.error();
        continue;
      }
      auto manifest = parse_update_manifest(*text, current_platform());
      if (manifest) return manifest;
      failure = manifest.error();
    }
    return std::unexpected(failure);
  }

  std::expected<PackageFile, std::string> download_package(const PendingUpdate& update, const ipc::Channel& channel) const {
    DownloadProgress progress{
        .started = [&](std::optional<std::uint64_t> length) {
          channel.send({{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
        },
        .chunk = [&](std::uint64_t length) {
          channel.send({{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
        },
        .finished = [&] { channel.send({{"event", "Finished"}}); },
    };
    PackageRequest request{update.offer().url, update.offer().signature, key_, executable_, user_agent_};
    return download_verified_package(request, progress);
  }

  std::optional<AppHandle> app_;
  std::vector<std::string> endpoints_;
  MinisignPublicKey key_;
  std::string executable_;
  SemanticVersion current_version_;
  std::string user_agent_;
  std::shared_ptr<ResourceTable> resources_;
  // Checks never wait behind a long download; downloads and installations run one at a time.
  std::unique_ptr<SerialWorker> checks_;
  std::unique_ptr<SerialWorker> installs_;
};

}  // namespace

std::unique_ptr<Plugin> updater() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell::plugins
