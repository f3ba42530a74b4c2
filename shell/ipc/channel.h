#pragma once
// The native end of a page's channel: a command that was given a channel as an argument
// sends it a stream of messages, in order, from any thread. A channel belongs to the page
// load that made the call; once that page has gone it sends nothing.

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
  // the page load that made the call; nothing when the argument is not a channel.
  static std::optional<Channel> from_argument(const AppHandle& app, const PageRef& page, const Json& argument);

  void send(const Json& message) const;
  // True once the channel's page has gone; callable from any thread.
  bool closed() const;
  const PageRef& page() const { return page_; }

 private:
  Channel(const AppHandle& app, PageRef page, std::int64_t id)
      : app_(app), page_(std::move(page)), id_(id), next_index_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

  AppHandle app_;
  PageRef page_;
  std::int64_t id_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_index_;  // shared by copies, so order holds
};

// Runs page callback `id` in the page load `page`, with `data` (a JSON text); dropped when
// that page has gone, so it never reaches the page that follows. Callable from any thread.
void deliver_callback(const AppHandle& app, const PageRef& page, std::int64_t id, std::string data_json);
// The same for any message that the page's bridge reads (a JSON text).
void deliver_message(const AppHandle& app, const PageRef& page, std::string message_json);

}  // namespace shell::ipc
