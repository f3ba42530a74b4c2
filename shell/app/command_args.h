#pragma once
// Decoding of a command's arguments from the call's JSON object, with the shell's
// rejection texts; used by the program's own commands and by the shell's command groups.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/command.h"
#include "shell/util/secret_string.h"

namespace shell {

// Reads one argument by its camel-case key; the error is the whole rejection reason.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const std::variant<Json, RawBytes>& payload)
      : command_(command), payload_(payload) {}

  // Texts are refused when they hold a NUL character: the C interfaces they go to (paths,
  // addresses, titles, bodies) would end them there and act on a shorter text.
  std::expected<std::string, std::string> string(std::string_view key) const;
  // A text under the key, or nothing when the key is absent (or null).
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::uint64_t, std::string> u64(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> strings(std::string_view key) const;
  std::expected<std::int64_t, std::string> i64(std::string_view key) const;
  // Any JSON value under the key; required.
  std::expected<const Json*, std::string> value(std::string_view key) const { return member(key); }
  // The value under the key, or nullptr when the key is absent (or null).
  const Json* optional(std::string_view key) const;
  // Takes a secret string argument (a PIN) out of the payload: its bytes go straight into
  // the secret's own buffer, and every byte the payload's string held, its inline buffer
  // included, is wiped; no other copy is made on the way.
  std::expected<SecretString, std::string> take_secret(std::string_view key, std::variant<Json, RawBytes>& payload) const;

  // The rejection text for an argument whose value the command cannot use.
  std::string invalid(std::string_view key, const std::string& cause) const;

 private:
  std::expected<const Json*, std::string> member(std::string_view key) const;
  std::expected<std::string, std::string> text_of(std::string_view key, const Json& value) const;

  std::string_view command_;
  const std::variant<Json, RawBytes>& payload_;
};

// How the JSON reader names a value it found: `string "x"`, `integer `5``, `boolean `true``...
std::string describe_json_value(const Json& value);

// The cause to refuse a text with when it holds a NUL character, or nothing.
std::optional<std::string> nul_in_text(std::string_view text);

}  // namespace shell
