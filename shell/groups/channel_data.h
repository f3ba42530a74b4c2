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
  // Stores a JSON text and returns the id the page fetches it by.
  std::uint64_t put(std::string json_text);
  // Takes the text out: each id can be fetched once.
  std::optional<std::string> take(std::uint64_t id);

 private:
  std::mutex mutex_;  // senders run on worker threads, fetches on the main thread
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::string> pending_;
};

}  // namespace shell::groups
