#pragma once
// Decoding of the program's own commands' arguments from the call's JSON object, with
// the shell's rejection texts.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/command.h"

namespace nerio {

// Reads one argument by its camel-case key; the error is the whole rejection reason.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const std::variant<shell::Json, shell::RawBytes>& payload)
      : command_(command), payload_(payload) {}

  std::expected<std::string, std::string> string(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::uint64_t, std::string> u64(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> strings(std::string_view key) const;
  // Takes a string argument out of the payload, so that no copy of it stays behind in
  // the call (for secrets).
  std::expected<std::string, std::string> take_string(std::string_view key, std::variant<shell::Json, shell::RawBytes>& payload) const;

 private:
  std::expected<const shell::Json*, std::string> member(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& cause) const;

  std::string_view command_;
  const std::variant<shell::Json, shell::RawBytes>& payload_;
};

// How the JSON reader names a value it found: `string "x"`, `integer `5``, `boolean `true``...
std::string describe_json_value(const shell::Json& value);

}  // namespace nerio
