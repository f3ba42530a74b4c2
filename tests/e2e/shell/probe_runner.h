#pragma once
// Runs the end-to-end probe program in a child process and collects what it printed.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct ProbeRun {
  int exit_status = -1;  // from exit(), or -1 when killed
  int signal = 0;        // the signal that ended it, if one did
  std::string out, err;

  // The JSON after "RESULT ", if the probe printed one.
  std::optional<nlohmann::json> result() const;
  // The text after "<tag> " on the line that begins with it.
  std::optional<std::string> line(const std::string& tag) const;
};

ProbeRun run_probe(const std::map<std::string, std::string>& env, const std::vector<std::string>& args = {},
                   const std::string& script = "");
// The same with another executable (a copy of the probe, say).
ProbeRun run_probe_at(const std::string& executable, const std::map<std::string, std::string>& env,
                      const std::vector<std::string>& args = {}, const std::string& script = "");
// All lines that begin with "<tag> ", the tag removed.
std::vector<std::string> lines_of(const ProbeRun& run, const std::string& tag);
