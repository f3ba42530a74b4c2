#pragma once
// The native end of a page's channel: a command that was given a channel as an argument
// sends it a stream of messages, in order, from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/app.h"

namespace shell::ipc {

class Channel {
 public:
  // Messages longer than this wait in the channel-data queue and the page fetches them.
  static constexpr std::size_t kInlineLimit = 8 * 1024;

  // The channel that a page passed as an argument (its text form "__CHANNEL__:<id>"), for
  // the web view that made the call; nothing when the argument is not a channel.
  static std::optional<Channel> from_argument(const AppHandle& app, std::string webview_label, const Json& argument);

  void send(const Json& message) const;

 private:
  Channel(const AppHandle& app, std::string webview_label, std::int64_t id)
      : app_(app), webview_(std::move(webview_label)), id_(id), next_index_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

  AppHandle app_;
  std::string webview_;
  std::int64_t id_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_index_;  // shared by copies, so order holds
};

// Runs page callback `id` in the web view with this label, with `data` (a JSON text).
void deliver_callback(const AppHandle& app, const std::string& webview_label, std::int64_t id, std::string data_json);

}  // namespace shell::ipc
