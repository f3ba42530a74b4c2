#pragma once
// Large messages that a command sent on a page's channel wait here until the page
// collects them with "plugin:channel|fetch".

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace shell::groups {

class ChannelDataQueue {
 public:
  // Stores a JSON text meant for one web view and returns the id it fetches it by.
  std::uint64_t put(std::string webview_label, std::string json_text);
  // Takes the text out: each id can be fetched once, and only by the web view it was
  // meant for.
  std::optional<std::string> take(std::uint64_t id, std::string_view webview_label);

 private:
  struct Pending {
    std::string webview_label;
    std::string json_text;
  };
  std::mutex mutex_;  // senders run on worker threads, fetches on the main thread
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Pending> pending_;
};

}  // namespace shell::groups
