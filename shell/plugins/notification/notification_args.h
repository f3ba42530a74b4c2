#pragma once
// The notification commands' arguments, read from a call's JSON object. Every error is the
// whole rejection text, in the shell's form: "invalid args `<key>` for command `<command>`:
// <cause>". Keys that a command does not know are ignored (a page's Notification options
// carry many that a desktop has no use for); known keys must have the documented type.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/command.h"
#include "shell/app/command_args.h"

namespace shell::notification {

// What a page asks to show.
struct NotificationOptions {
  std::optional<std::int32_t> id;
  std::optional<std::string> title;
  std::string body;
  std::string icon;
  bool silent = false;
  std::optional<std::string> action_type_id;
  bool scheduled = false;  // carries a schedule, which this desktop cannot keep
  Json record;             // the known keys as given: what get_active and action events show
};

struct Action {
  std::string id;
  std::string title;
};

struct ActionType {
  std::string id;
  std::vector<Action> actions;
};

// One command's arguments.
class NotificationArgs {
 public:
  NotificationArgs(std::string_view command, const std::variant<Json, RawBytes>& payload) : args_(command, payload) {}

  std::expected<NotificationOptions, std::string> options(std::string_view key) const;
  std::expected<std::vector<NotificationOptions>, std::string> options_list(std::string_view key) const;
  // Notification ids: integers, or objects with an integer "id" (as get_active gives them).
  // An absent key gives nothing when `required` is false.
  std::expected<std::optional<std::vector<std::int32_t>>, std::string> ids(std::string_view key, bool required) const;
  std::expected<std::vector<ActionType>, std::string> action_types(std::string_view key) const;
  // A channel: "id" and "name" (non-empty strings) and the optional settings; the record
  // holds the known keys as given.
  std::expected<Json, std::string> channel(std::string_view key) const;
  std::expected<std::string, std::string> string(std::string_view key) const { return args_.string(key); }

 private:
  CommandArgs args_;
};

}  // namespace shell::notification
