// The updater plugin: checks the update manifest, downloads the package beside the
// executable, verifies it with the built-in minisign key and installs it over the
// running executable. Network and disk work runs on the plugin's worker threads; each
// answer goes back through the call's reply.

#include "shell/plugins/plugins.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/app/command_args.h"
#include "shell/app/resource_table.h"
#include "shell/groups/image_resource.h"
#include "shell/ipc/channel.h"
#include "shell/plugins/updater/https_fetch.h"
#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/package_download.h"
#include "shell/plugins/updater/serial_worker.h"
#include "shell/plugins/updater/stale_packages.h"
#include "shell/plugins/updater/version_order.h"

namespace shell::plugins {
namespace {

using namespace shell::updater;

// An update that a check found, held for the page by resource id: what the manifest
// offered and, after a download, the verified package waiting to be installed.
class PendingUpdate : public Resource {
 public:
  PendingUpdate(UpdateManifest offer, PageRef page) : offer_(std::move(offer)), page_(std::move(page)) {}
  const UpdateManifest& offer() const { return offer_; }
  const PageRef& page() const { return page_; }

  // Set on the main thread when the page goes; the download stops at its next piece (or
  // within a second while the host is silent) and nothing is installed.
  void cancel() { cancel_ = true; }
  bool cancelled() const { return cancel_; }
  const std::atomic<bool>* cancel_flag() const { return &cancel_; }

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
  const PageRef page_;
  std::atomic<bool> cancel_ = false;
  std::mutex mutex_;
  bool busy_ = false;
  std::optional<PackageFile> package_;  // its file goes with this resource unless installed
};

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
    // Resolved now: once an update is installed the link names the replaced file. Without
    // it the program still runs; only downloads fail, with this error.
    executable_ = running_executable_path();
    // What killed downloads left behind goes now. Quick (one listing of the folder), and
    // done before any page can start a download.
    if (executable_ && check_updatable(*executable_)) remove_stale_packages(*executable_);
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
    CommandArgs args(command, call.payload);
    auto rid = groups::resource_id(args, "rid");
    if (!rid) return call.reply.reject(rid.error());
    auto update = resources_->get<PendingUpdate>(call.page, *rid);
    if (!update) return call.reply.reject(groups::no_resource_text(*rid));

    std::optional<ipc::Channel> channel;
    if (command != "install") {
      auto on_event = args.value("onEvent");
      if (!on_event) return call.reply.reject(on_event.error());
      channel = ipc::Channel::from_argument(app, call.page, **on_event);
      if (!channel) return call.reply.reject(args.invalid("onEvent", "expected a channel"));
    }
    if (!update->try_begin()) return call.reply.reject("the update is already being downloaded or installed");
    const bool download = command != "install", install = command != "download";
    track(update);
    installs_->post([this, update, download, install, channel = std::move(channel), reply = std::move(call.reply)]() mutable {
      auto result = guarded([&]() -> std::expected<Json, std::string> {
        if (update->cancelled()) return std::unexpected("the update was cancelled: its page has gone");
        if (download) {
          auto package = download_package(*update, *channel);
          if (!package) return std::unexpected(package.error());
          update->keep(std::move(*package));
        }
        if (install) {
          if (update->cancelled()) return std::unexpected("the update was cancelled: its page has gone");
          auto package = update->take();
          if (!package) return std::unexpected("the update has not been downloaded yet");
          if (auto installed = package->install_over(*executable_); !installed)
            return std::unexpected("could not install the update: " + installed.error());
        }
        return Json(nullptr);
      });
      untrack(update);
      // A package downloaded for a page that has gone is deleted with the update.
      if (update->cancelled()) update->take();
      update->end();  // before the answer: the page may go on to install at once
      reply.settle(result);
    });
  }

  // The page's downloads and installations stop; main thread.
  void page_gone(const PageRef& page, const AppHandle&) override {
    std::lock_guard lock(busy_mutex_);
    for (const auto& update : busy_)
      if (update->page() == page) update->cancel();
  }

 private:
  // Runs a job's body; nothing it throws leaves the worker.
  template <typename Body>
  static auto guarded(Body&& body) -> decltype(body()) {
    try {
      return body();
    } catch (const std::exception& e) {
      return std::unexpected(std::string("the updater failed: ") + e.what());
    } catch (...) {
      return std::unexpected(std::string("the updater failed"));
    }
  }

  // The updates that a job is working on, so that their page's end can reach them.
  void track(const std::shared_ptr<PendingUpdate>& update) {
    std::lock_guard lock(busy_mutex_);
    busy_.push_back(update);
  }
  void untrack(const std::shared_ptr<PendingUpdate>& update) {
    std::lock_guard lock(busy_mutex_);
    std::erase(busy_, update);
  }

  void check(CommandCall& call) {
    checks_->post([this, page = call.page, reply = std::move(call.reply)]() mutable {
      auto manifest = guarded([&] { return fetch_manifest(); });
      if (!manifest) return reply.reject(manifest.error());
      if (compare_precedence(manifest->version, current_version_) <= 0) return reply.resolve(nullptr);
      hold_for_page(page, std::move(*manifest), std::move(reply));
    });
  }

  // Adds the update to the page's resources on the main thread, where pages go: a page
  // that has gone by now gets nothing, so nothing is held for it that would never be freed.
  void hold_for_page(const PageRef& page, UpdateManifest manifest, Reply reply) {
    auto pending = std::make_shared<PendingUpdate>(std::move(manifest), page);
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
    if (!executable_) return std::unexpected("could not download the update: " + executable_.error());
    PackageRequest request{.url = update.offer().url,
                           .signature = update.offer().signature,
                           .key = key_,
                           .executable = *executable_,
                           .user_agent = user_agent_,
                           .version = update.offer().version_text,
                           .installed = current_version_,
                           .cancel = update.cancel_flag()};
    return download_verified_package(request, progress);
  }

  std::optional<AppHandle> app_;
  std::vector<std::string> endpoints_;
  MinisignPublicKey key_;
  std::expected<std::string, std::string> executable_ = std::unexpected("not initialised");
  SemanticVersion current_version_;
  std::string user_agent_;
  std::shared_ptr<ResourceTable> resources_;
  // Checks never wait behind a long download; downloads and installations run one at a time.
  std::unique_ptr<SerialWorker> checks_;
  std::unique_ptr<SerialWorker> installs_;
  std::mutex busy_mutex_;
  std::vector<std::shared_ptr<PendingUpdate>> busy_;  // with a job posted or running
};

}  // namespace

std::unique_ptr<Plugin> updater() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell::plugins
