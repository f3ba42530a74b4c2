#include "shell/plugins/notification/notification_book.h"

#include <algorithm>
#include <limits>

namespace shell::notification {

std::int32_t NotificationBook::next_free_id() {
  // Ids count up and start again at 1 after the largest; an id still open is skipped.
  for (;;) {
    const std::int32_t id = next_id_;
    next_id_ = id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1;
    if (!open_.contains(id)) return id;
  }
}

std::uint32_t NotificationBook::server_id_of(std::int32_t id) const {
  auto it = open_.find(id);
  return it == open_.end() ? 0 : it->second.server_id;
}

void NotificationBook::shown(std::int32_t id, std::uint32_t server_id, Json record) {
  // A server may hand out an id again once its notification is gone; it then names the
  // new one only.
  std::erase_if(open_, [&](const auto& entry) { return entry.second.server_id == server_id && entry.first != id; });
  record["id"] = id;
  open_[id] = Shown{id, server_id, std::move(record)};
}

void NotificationBook::closed_by_server(std::uint32_t server_id) {
  std::erase_if(open_, [&](const auto& entry) { return entry.second.server_id == server_id; });
}

void NotificationBook::forget(std::int32_t id) { open_.erase(id); }

const NotificationBook::Shown* NotificationBook::find_by_server_id(std::uint32_t server_id) const {
  for (const auto& [id, shown] : open_)
    if (shown.server_id == server_id) return &shown;
  return nullptr;
}

Json NotificationBook::active() const {
  Json list = Json::array();
  for (const auto& [id, shown] : open_) list.push_back(shown.record);
  return list;
}

std::vector<NotificationBook::Shown> NotificationBook::open_among(
    const std::optional<std::vector<std::int32_t>>& ids) const {
  std::vector<Shown> found;
  for (const auto& [id, shown] : open_)
    if (!ids || std::ranges::find(*ids, id) != ids->end()) found.push_back(shown);
  return found;
}

void NotificationBook::register_action_types(std::vector<ActionType> types) {
  for (auto& type : types) action_types_[type.id] = std::move(type);
}

const ActionType* NotificationBook::action_type(const std::string& id) const {
  auto it = action_types_.find(id);
  return it == action_types_.end() ? nullptr : &it->second;
}

void NotificationBook::create_channel(Json channel) {
  // A channel made again with the same id takes the new settings and keeps its place.
  for (Json& existing : channels_) {
    if (existing["id"] == channel["id"]) {
      existing = std::move(channel);
      return;
    }
  }
  channels_.push_back(std::move(channel));
}

bool NotificationBook::delete_channel(const std::string& id) {
  return std::erase_if(channels_, [&](const Json& c) { return c.at("id") == id; }) > 0;
}

Json NotificationBook::channels() const { return Json(channels_); }

}  // namespace shell::notification
