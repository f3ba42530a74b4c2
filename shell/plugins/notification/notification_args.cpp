/*
 * Checks and converts the JSON arguments of the notification commands into typed values. Internal
 * readers work on one value and return either the result or a Problem, meaning the path inside
 * that value plus the cause; NotificationArgs' public methods put the argument key (and index) in
 * front of that path and let CommandArgs::invalid build the full rejection text. Reading stops at
 * the first problem, and absent and null members count as not given. Every reader also builds a
 * record holding the known keys exactly as given.
 */
#include "shell/plugins/notification/notification_args.h"

#include <glib.h>

#include <algorithm>
#include <limits>

#include "shell/app/command_args.h"

namespace shell::notification {
namespace {

using Cause = std::string;  // what is wrong with one value, without the key
// A cause with no location; callers attach the key or path.
template <typename T>
using Field = std::expected<T, Cause>;

Cause wrong_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// A member of an object that is absent or null counts as not given.
const Json* find(const Json& object, std::string_view name) {
  auto it = object.find(std::string(name));
  // Null counts as absent, so {"title": null} is read like an object with no title.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Problems inside a value carry the path to the member that has them.
struct Problem {
  std::string path;  // ".title", "[2]", "[0].actions[1].id"
  Cause cause;
};
template <typename T>
using Checked = std::expected<T, Problem>;

Problem at(std::string_view name, Cause cause) {
  std::string path(1, '.');
  path.append(name);
  return {std::move(path), std::move(cause)};
}
// For example, prefix ".actions[1]" and inner path ".id" give ".actions[1].id".
Problem within(std::string prefix, Problem inner) { return {std::move(prefix) + inner.path, std::move(inner.cause)}; }

Checked<std::optional<std::string>> optional_string(const Json& object, std::string_view name) {
  const Json* v = find(object, name);
  if (!v) return std::nullopt;
  if (!v->is_string()) return std::unexpected(at(name, wrong_type(*v, "a string")));
  // Text that nul_in_text returns a cause for is rejected with that cause, located at the member.
  if (auto cause = nul_in_text(v->get_ref<const std::string&>())) return std::unexpected(at(name, *cause));
  return v->get<std::string>();
}

// What the notification service takes as an icon: an icon-theme name ("mail-unread",
// "org.example.App"), an absolute file path or a file: URI. Anything else (a web address,
// a relative path) would have the service fetch or resolve what the page chose.
std::optional<Cause> icon_problem(const std::string& icon) {
  // An empty icon means no icon and is always accepted.
  if (icon.empty()) return std::nullopt;
  const Cause expected = ", expected an icon-theme name, an absolute file path or a file: URI";
  if (icon.starts_with("file:")) {
    gchar* host = nullptr;
    // On a URI it cannot convert, g_filename_from_uri returns null, which counts as not absolute
    // below; host is set only when the URI names one.
    gchar* path = g_filename_from_uri(icon.c_str(), &host, nullptr);
    const bool absolute = path && path[0] == '/' && (!host || std::string_view(host) == "localhost");
    g_free(path);
    g_free(host);
    if (absolute) return std::nullopt;
    return "invalid value: the URI " + Json(icon).dump() + " names no local file" + expected;
  }
  // A plain absolute path passes without further checks.
  if (icon.front() == '/') return std::nullopt;
  const bool name_characters = std::all_of(icon.begin(), icon.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == '+';
  });
  if (name_characters && icon.front() != '.' && icon.front() != '-') return std::nullopt;
  return "invalid value: string " + Json(icon).dump() + expected;
}

Checked<std::string> required_string(const Json& object, std::string_view name) {
  auto v = optional_string(object, name);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(at(name, "missing, expected a string"));
  // A required string must also be non-empty; an empty one gets its own cause.
  if ((*v)->empty()) return std::unexpected(at(name, "invalid value: empty string, expected a non-empty string"));
  return **v;
}

Checked<std::optional<bool>> optional_bool(const Json& object, std::string_view name) {
  const Json* v = find(object, name);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) return std::unexpected(at(name, wrong_type(*v, "a boolean")));
  return v->get<bool>();
}

Field<std::int64_t> integer_in(const Json& v, std::int64_t low, std::int64_t high, std::string_view expected) {
  // Checked first because get<std::int64_t> would wrap an unsigned value above the int64 range;
  // for example, 3000000000 against the id range is reported as an invalid value, not a wrong
  // type.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(high))
    return std::unexpected("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
  // Floats and non-numbers are wrong types: 1.5 gives "invalid type".
  if (!v.is_number_integer()) return std::unexpected(wrong_type(v, expected));
  const std::int64_t n = v.get<std::int64_t>();
  // For example, importance 7 against 0 to 4 gives "invalid value: ..., expected an integer from 0
  // to 4".
  if (n < low || n > high) return std::unexpected("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
  return n;
}

// Notification ids are limited to the 32-bit signed range and are stored as std::int32_t.
constexpr std::int64_t kIdLow = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIdHigh = std::numeric_limits<std::int32_t>::max();
constexpr std::string_view kIdExpected = "an integer from -2147483648 to 2147483647";

Checked<std::optional<std::int64_t>> optional_integer(const Json& object, std::string_view name, std::int64_t low,
                                                      std::int64_t high, std::string_view expected) {
  const Json* v = find(object, name);
  if (!v) return std::nullopt;
  auto n = integer_in(*v, low, high, expected);
  if (!n) return std::unexpected(at(name, n.error()));
  return *n;
}

Checked<NotificationOptions> read_options(const Json& value) {
  if (!value.is_object()) return std::unexpected(Problem{"", wrong_type(value, "a map")});
  NotificationOptions o;
  o.record = Json::object();
  auto id = optional_integer(value, "id", kIdLow, kIdHigh, kIdExpected);
  if (!id) return std::unexpected(id.error());
  // The id is set only when given; the plugin picks one otherwise.
  if (*id) o.id = static_cast<std::int32_t>(**id);

  // Each text key that is present goes into the record unchanged; the typed fields below are taken
  // from the record.
  for (const char* name : {"title", "body", "icon", "actionTypeId"}) {
    auto text = optional_string(value, name);
    if (!text) return std::unexpected(text.error());
    if (*text) o.record[name] = **text;
  }
  // The title stays nullopt when absent, which the plugin distinguishes from an empty title; body
  // and icon default to "".
  o.title = o.record.contains("title") ? std::optional(o.record["title"].get<std::string>()) : std::nullopt;
  o.body = o.record.value("body", "");
  o.icon = o.record.value("icon", "");
  // The icon is checked after the copy into the record, so the problem names the icon key.
  if (auto problem = icon_problem(o.icon)) return std::unexpected(at("icon", *problem));
  if (o.record.contains("actionTypeId")) o.action_type_id = o.record["actionTypeId"].get<std::string>();

  auto silent = optional_bool(value, "silent");
  if (!silent) return std::unexpected(silent.error());
  o.silent = silent->value_or(false);
  // silent is recorded only when the page gave it; the typed field defaults to false.
  if (*silent) o.record["silent"] = **silent;

  // Anything JSON: handed back to the page with the notification's action events.
  if (const Json* extra = find(value, "extra")) o.record["extra"] = *extra;
  // A schedule member of any value marks the notification as scheduled; its content is not
  // checked.
  o.scheduled = find(value, "schedule") != nullptr;
  return o;
}

Checked<ActionType> read_action_type(const Json& value) {
  if (!value.is_object()) return std::unexpected(Problem{"", wrong_type(value, "a map")});
  ActionType type;
  auto id = required_string(value, "id");
  if (!id) return std::unexpected(id.error());
  type.id = *id;
  const Json* actions = find(value, "actions");
  // Actions are required, but an empty array is accepted and gives a type with no buttons.
  if (!actions) return std::unexpected(at("actions", "missing, expected a sequence"));
  if (!actions->is_array()) return std::unexpected(at("actions", wrong_type(*actions, "a sequence")));
  for (std::size_t i = 0; i < actions->size(); ++i) {
    const Json& a = (*actions)[i];
    const std::string where = ".actions[" + std::to_string(i) + "]";
    // A non-object action is reported at its own index, for example ".actions[2]".
    if (!a.is_object()) return std::unexpected(Problem{where, wrong_type(a, "a map")});
    auto action_id = required_string(a, "id");
    if (!action_id) return std::unexpected(within(where, action_id.error()));
    auto title = required_string(a, "title");
    if (!title) return std::unexpected(within(where, title.error()));
    type.actions.push_back({*action_id, *title});
  }
  return type;
}

Checked<Json> read_channel(const Json& value) {
  if (!value.is_object()) return std::unexpected(Problem{"", wrong_type(value, "a map")});
  Json record = Json::object();
  // id and name are checked in that order, and the first failure is reported.
  for (const char* name : {"id", "name"}) {
    auto text = required_string(value, name);
    if (!text) return std::unexpected(text.error());
    record[name] = *text;
  }
  for (const char* name : {"description", "sound", "lightColor"}) {
    auto text = optional_string(value, name);
    if (!text) return std::unexpected(text.error());
    if (*text) record[name] = **text;
  }
  // Importance from none (0) to high (4); visibility secret (-1), private (0), public (1).
  auto importance = optional_integer(value, "importance", 0, 4, "an integer from 0 to 4");
  if (!importance) return std::unexpected(importance.error());
  // Optional settings appear in the record only when given.
  if (*importance) record["importance"] = **importance;
  auto visibility = optional_integer(value, "visibility", -1, 1, "an integer from -1 to 1");
  if (!visibility) return std::unexpected(visibility.error());
  if (*visibility) record["visibility"] = **visibility;
  for (const char* name : {"lights", "vibration"}) {
    auto flag = optional_bool(value, name);
    if (!flag) return std::unexpected(flag.error());
    if (*flag) record[name] = **flag;
  }
  return record;
}

}  // namespace

std::expected<NotificationOptions, std::string> NotificationArgs::options(std::string_view key) const {
  auto v = args_.value(key);
  if (!v) return std::unexpected(v.error());
  auto o = read_options(**v);
  // The value path follows the key, for example "options.icon" or "options" alone for a
  // non-object.
  if (!o) return std::unexpected(args_.invalid(std::string(key) + o.error().path, o.error().cause));
  return *o;
}

std::expected<std::vector<NotificationOptions>, std::string> NotificationArgs::options_list(std::string_view key) const {
  auto v = args_.value(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return std::unexpected(args_.invalid(key, wrong_type(**v, "a sequence")));
  std::vector<NotificationOptions> list;
  for (std::size_t i = 0; i < (*v)->size(); ++i) {
    auto o = read_options((**v)[i]);
    if (!o)
      return std::unexpected(args_.invalid(std::string(key) + "[" + std::to_string(i) + "]" + o.error().path, o.error().cause));
    list.push_back(std::move(*o));
  }
  return list;
}

std::expected<std::optional<std::vector<std::int32_t>>, std::string> NotificationArgs::ids(std::string_view key,
                                                                                           bool required) const {
  // When not required, an absent key gives nullopt, which the plugin reads as every open
  // notification.
  if (!required && !args_.optional(key)) return std::nullopt;
  auto v = args_.value(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return std::unexpected(args_.invalid(key, wrong_type(**v, "a sequence")));
  std::vector<std::int32_t> ids;
  for (std::size_t i = 0; i < (*v)->size(); ++i) {
    const Json& item = (**v)[i];
    std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    const Json* id = &item;
    // Objects such as get_active's entries give their "id" member, and the reported path gains
    // ".id"; for example, [3, {"id": 5}] gives [3, 5].
    if (item.is_object()) {
      id = find(item, "id");
      where += ".id";
      if (!id) return std::unexpected(args_.invalid(where, "missing, expected " + std::string(kIdExpected)));
    }
    auto n = integer_in(*id, kIdLow, kIdHigh, kIdExpected);
    if (!n) return std::unexpected(args_.invalid(where, n.error()));
    ids.push_back(static_cast<std::int32_t>(*n));
  }
  return ids;
}

std::expected<std::vector<ActionType>, std::string> NotificationArgs::action_types(std::string_view key) const {
  auto v = args_.value(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return std::unexpected(args_.invalid(key, wrong_type(**v, "a sequence")));
  std::vector<ActionType> types;
  for (std::size_t i = 0; i < (*v)->size(); ++i) {
    auto t = read_action_type((**v)[i]);
    if (!t)
      return std::unexpected(args_.invalid(std::string(key) + "[" + std::to_string(i) + "]" + t.error().path, t.error().cause));
    types.push_back(std::move(*t));
  }
  return types;
}

std::expected<Json, std::string> NotificationArgs::channel(std::string_view key) const {
  auto v = args_.value(key);
  if (!v) return std::unexpected(v.error());
  auto c = read_channel(**v);
  // Like options(): the value's path follows the key, for example "channel.importance".
  if (!c) return std::unexpected(args_.invalid(std::string(key) + c.error().path, c.error().cause));
  return *c;
}

}  // namespace shell::notification
