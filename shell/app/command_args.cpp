/*
 * Reads typed arguments out of a call's payload and, on failure, produces the whole rejection text
 * the page receives. member finds a required key, text_of and the typed readers check the value's
 * kind, describe_json_value names what was found, and invalid puts the same prefix on every cause.
 */
#include "shell/app/command_args.h"

#include <cstdint>
#include <string>

namespace shell {

// The parser stores non-negative integers as unsigned, so both integer kinds are named alike; a
// string is dumped with its quotes, giving string "x", and null reads as unit value.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "unit value";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Offsets count from zero: for the bytes a, b, NUL, c the cause names byte 2.
std::optional<std::string> nul_in_text(std::string_view text) {
  auto at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  return "invalid value: a string with a NUL character at byte " + std::to_string(at) +
         ", expected a string without NUL characters";
}

// For key path and command open this gives "invalid args `path` for command `open`: " followed by
// the cause.
std::string CommandArgs::invalid(std::string_view key, const std::string& cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + cause;
}

// A bytes payload, a payload that is not an object, and a missing key are all errors here; a key
// whose value is null is found and returned, unlike in optional.
std::expected<const Json*, std::string> CommandArgs::member(std::string_view key) const {
  if (std::holds_alternative<RawBytes>(payload_))
    return std::unexpected(invalid(
        key, "command " + std::string(command_) + " expected a value for key " + std::string(key) + " but the IPC call used a bytes payload"));
  const Json& object = std::get<Json>(payload_);
  auto it = object.is_object() ? object.find(std::string(key)) : object.end();
  if (!object.is_object() || it == object.end())
    return std::unexpected(invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  return &*it;
}

// Only a JSON string passes; a string holding NUL is refused as an invalid value, anything else as
// an invalid type.
std::expected<std::string, std::string> CommandArgs::text_of(std::string_view key, const Json& value) const {
  if (!value.is_string()) return std::unexpected(invalid(key, "invalid type: " + describe_json_value(value)) + ", expected a string");
  const auto& text = value.get_ref<const std::string&>();
  if (auto cause = nul_in_text(text)) return std::unexpected(invalid(key, *cause));
  return text;
}

std::expected<std::string, std::string> CommandArgs::string(std::string_view key) const {
  auto v = member(key);
  if (!v) return std::unexpected(v.error());
  return text_of(key, **v);
}

// Only absence or null gives nothing; a present value that is not a string is still an error.
std::expected<std::optional<std::string>, std::string> CommandArgs::optional_string(std::string_view key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  auto text = text_of(key, *v);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<SecretString, std::string> CommandArgs::take_secret(std::string_view key,
                                                                  std::variant<Json, RawBytes>& payload) const {
  auto v = member(key);
  if (!v) return std::unexpected(v.error());
  // These checks ran on payload_, so payload must be that same variant: the lookup below relies on
  // them to find a string under key.
  if (!(*v)->is_string())
    return std::unexpected(invalid(key, "invalid type: " + describe_json_value(**v)) + ", expected a string");
  // Not a std::string move: that would copy a short string's bytes and leave them in the
  // emptied string's inline buffer. The secret copies and wipes the string in place.
  std::string& text = std::get<Json>(payload).find(std::string(key))->get_ref<std::string&>();
  return SecretString(std::move(text));
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  auto v = member(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean())
    return std::unexpected(invalid(key, "invalid type: " + describe_json_value(**v)) + ", expected a boolean");
  return (*v)->get<bool>();
}

std::expected<std::uint64_t, std::string> CommandArgs::u64(std::string_view key) const {
  auto v = member(key);
  if (!v) return std::unexpected(v.error());
  // A non-negative integer is stored unsigned and passes as it is; floats, strings and other kinds
  // fall through to the wrong-type error below.
  if ((*v)->is_number_unsigned()) return (*v)->get<std::uint64_t>();
  if ((*v)->is_number_integer())  // negative: the right kind, a value out of range
    return std::unexpected(invalid(key, "invalid value: " + describe_json_value(**v)) + ", expected u64");
  return std::unexpected(invalid(key, "invalid type: " + describe_json_value(**v)) + ", expected u64");
}

std::expected<std::int64_t, std::string> CommandArgs::i64(std::string_view key) const {
  auto v = member(key);
  if (!v) return std::unexpected(v.error());
  // is_number_integer also holds for unsigned values, so an unsigned value above INT64_MAX, such
  // as 9223372036854775808, must be refused first; every integer left then fits.
  if ((*v)->is_number_unsigned() && (*v)->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
    return std::unexpected(invalid(key, "invalid value: " + describe_json_value(**v)) + ", expected i64");
  if ((*v)->is_number_integer()) return (*v)->get<std::int64_t>();
  return std::unexpected(invalid(key, "invalid type: " + describe_json_value(**v)) + ", expected i64");
}

// Unlike member, a bytes payload or a non-object payload gives nullptr rather than an error.
const Json* CommandArgs::optional(std::string_view key) const {
  const Json* object = std::get_if<Json>(&payload_);
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(std::string(key));
  return it == object->end() || it->is_null() ? nullptr : &*it;
}

// Each element goes through text_of under the array's key, so the first non-string or NUL-holding
// element rejects the whole list; an empty array gives an empty vector.
std::expected<std::vector<std::string>, std::string> CommandArgs::strings(std::string_view key) const {
  auto v = member(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array())
    return std::unexpected(invalid(key, "invalid type: " + describe_json_value(**v)) + ", expected a sequence");
  std::vector<std::string> out;
  out.reserve((*v)->size());
  for (const Json& element : **v) {
    auto text = text_of(key, element);
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace shell
