#pragma once
// What the notification plugin remembers while the program runs: the notifications it
// showed that are still open (by the page's id, with the server's id), the registered
// action types and channels, and the pages that listen for action events. Nothing of it
// is stored on disk. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/app/command.h"
#include "shell/app/page_ref.h"
#include "shell/plugins/notification/notification_args.h"

namespace shell::notification {

class NotificationBook {
 public:
  struct Shown {
    std::int32_t id = 0;
    std::uint32_t server_id = 0;
    Json record;  // the options as the page gave them, with the id
  };

  // The id for a notification that brings none: the next one that no open notification has.
  std::int32_t next_free_id();
  // The server's id of the open notification with this id, or 0.
  std::uint32_t server_id_of(std::int32_t id) const;
  void shown(std::int32_t id, std::uint32_t server_id, Json record);
  // The server closed it, or it was closed at the page's request.
  void closed_by_server(std::uint32_t server_id);
  void forget(std::int32_t id);
  const Shown* find_by_server_id(std::uint32_t server_id) const;
  // Open notifications, ordered by id.
  Json active() const;
  // The open notifications among `ids`, or all of them.
  std::vector<Shown> open_among(const std::optional<std::vector<std::int32_t>>& ids) const;

  void register_action_types(std::vector<ActionType> types);
  const ActionType* action_type(const std::string& id) const;

  void create_channel(Json channel);
  bool delete_channel(const std::string& id);
  Json channels() const;

  void listen(const PageRef& page) { listeners_.insert(page); }
  void page_gone(const PageRef& page) { listeners_.erase(page); }
  const std::set<PageRef>& listeners() const { return listeners_; }

 private:
  std::map<std::int32_t, Shown> open_;
  std::int32_t next_id_ = 1;
  std::map<std::string, ActionType> action_types_;
  std::vector<Json> channels_;  // in the order they were created
  std::set<PageRef> listeners_;
};

}  // namespace shell::notification
