#pragma once
// One command call from a page, as the shell hands it to a command group or to the
// application's command handler.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app/page_ref.h"

namespace shell {

using Json = nlohmann::ordered_json;

// Takes exactly one answer; later answers are ignored. Safe to move to another thread,
// the sink itself brings the answer back to the page's thread.
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string json_text)>;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&&) = default;
  Reply& operator=(Reply&&) = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void resolve(const Json& value) { send(true, value); }
  void reject(const Json& reason) { send(false, reason); }
  // A command's outcome: its value resolves the call, its error text rejects it.
  void settle(const std::expected<Json, std::string>& outcome) {
    if (outcome) resolve(*outcome);
    else reject(outcome.error());
  }
  // Resolves with a value that is already a JSON text (one the shell wrote itself): it is
  // sent as it is, not read and written again.
  void resolve_json_text(std::string json_text) { send_text(true, std::move(json_text)); }
  bool answered() const { return !sink_; }

 private:
  void send(bool ok, const Json& value) {
    if (!sink_) return;
    send_text(ok, value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  void send_text(bool ok, std::string json_text) {
    if (!sink_) return;
    auto sink = std::move(sink_);
    sink_ = nullptr;
    sink(ok, std::move(json_text));
  }
  Sink sink_;
};

using RawBytes = std::vector<std::uint8_t>;

struct CommandCall {
  std::string name;                          // the whole command name as the page sent it
  std::variant<Json, RawBytes> payload;      // normally a JSON object of arguments
  std::string window_label;
  std::string webview_label;
  std::shared_ptr<const void> grants;        // the access grants that cover the call, for scoped commands
  Reply reply;
  PageRef page;                              // the page load that made the call
};

class AppHandle;

// The application's handler for names without the "plugin:" prefix: answers the call
// and returns true, or returns false for a name it does not know.
using CommandHandler = std::function<bool(CommandCall&, const AppHandle&)>;

}  // namespace shell
