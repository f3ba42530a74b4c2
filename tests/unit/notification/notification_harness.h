#pragma once
// The notification plugin in an application of its own, without a display: a main loop
// on this thread, one window whose web view records the scripts it is given, and a
// private session bus that may carry dbusmock's notification daemon.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/app.h"
#include "tests/fixtures/dbus/private_bus.h"

namespace shell::testing {

struct Answer {
  bool ok = false;
  Json value;
};

class NotificationHarness {
 public:
  static constexpr const char* kServer = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";

  // With `daemon` false the bus has no notification server at all.
  explicit NotificationHarness(bool daemon = true);
  ~NotificationHarness();

  // Calls a notification command as the page `page` would and waits for its answer.
  Answer call(const std::string& command, const Json& args = Json::object(), PageRef page = {"main", 1});
  // Calls a command of another group (the event group, say).
  Answer call_group(const std::string& group, const std::string& command, const Json& args, PageRef page);
  // A new document commits in the main web view and posts its first message, as on a
  // load or a reload; the page before it ends. Answers the new page load.
  PageRef new_page();

  // The Notify calls that the daemon received, in order.
  std::vector<MockCall> notify_calls() const;
  std::vector<MockCall> close_calls() const;
  // Makes the daemon emit one of its signals with the arguments of the tuple `args`.
  void daemon_emits(const char* signal, GVariant* args) const;
  // Replaces one of the daemon's methods.
  void daemon_method_does(const char* method, const char* in, const char* out, const std::string& code) const;

  // Scripts that reached the main web view so far.
  const std::vector<std::string>& delivered() const;
  // Runs the main loop until `done` holds or the time is up; false then.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Runs the main loop for a while.
  void run_for(std::chrono::milliseconds duration);

  PrivateBus& bus() { return *bus_; }
  const std::string& dir() const { return dir_.path(); }

 private:
  ScratchDir dir_;
  std::optional<PrivateBus> bus_;
  std::optional<App> app_;
  std::shared_ptr<std::vector<std::string>> delivered_ = std::make_shared<std::vector<std::string>>();
  int pages_ = 0;
};

// The notification's arguments of one logged Notify call.
struct NotifyArgs {
  std::string app_name;
  std::uint32_t replaces_id;
  std::string icon, summary, body;
  std::vector<std::string> actions;
  Json hints;  // the string and boolean hints
  std::int32_t timeout;
};
NotifyArgs notify_args(const MockCall& call);

}  // namespace shell::testing
