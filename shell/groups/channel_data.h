#pragma once
// Large messages that a command sent on a page's channel wait here until the page
// collects them with "plugin:channel|fetch".

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app/page_ref.h"

namespace shell::groups {

class ChannelDataQueue {
 public:
  // Stores a JSON text meant for one page load and returns the id it fetches it by.
  std::uint64_t put(const PageRef& page, std::string json_text);
  // Takes the text out: each id can be fetched once, and only by the page load it was
  // meant for.
  std::optional<std::string> take(std::uint64_t id, const PageRef& page);
  // Forgets everything still waiting for a page that has gone.
  void drop_page(const PageRef& page);

 private:
  struct Pending {
    PageRef page;
    std::string json_text;
  };
  std::mutex mutex_;  // senders run on worker threads, fetches on the main thread
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Pending> pending_;
};

}  // namespace shell::groups
