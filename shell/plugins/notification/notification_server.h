#pragma once
// The desktop's notification server, as the notification plugin needs it: show, close,
// and tell whether a server is there; the server reports back which notification was
// closed and which action the user chose. The Linux backend speaks
// org.freedesktop.Notifications on the session bus.
//
// Every operation answers asynchronously, on the thread that asked (the main thread), and
// answers exactly once, within a bounded time, also when no server exists at all.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace shell::notification {

// One notification as the server is asked to show it.
struct ServerNotification {
  std::string app_name;
  std::uint32_t replaces_id = 0;  // the server's id of a notification this one replaces; 0: none
  std::string app_icon;           // an icon name, a file path or a file URI; empty: none
  std::string summary;
  std::string body;  // plain text; the backend escapes it where the server reads markup
  std::vector<std::pair<std::string, std::string>> actions;  // action key, label
  std::string desktop_entry;  // the application's identity; empty: not sent
  bool suppress_sound = false;
};

struct ServerInformation {
  std::string name, vendor, version, spec_version;
};

// What the server reports on its own.
struct ServerSignals {
  std::function<void(std::uint32_t id, std::string action_key)> action_invoked;
  std::function<void(std::uint32_t id, std::uint32_t reason)> closed;
};

class NotificationServer {
 public:
  template <typename T>
  using Done = std::move_only_function<void(std::expected<T, std::string>)>;

  virtual ~NotificationServer() = default;
  // Shows a notification; the answer is the server's id for it.
  virtual void notify(const ServerNotification& notification, Done<std::uint32_t> done) = 0;
  // Closes a notification that the server showed.
  virtual void close(std::uint32_t id, Done<void> done) = 0;
  // Asks the server who it is, which also tells that one is there.
  virtual void information(Done<ServerInformation> done) = 0;
};

// The org.freedesktop.Notifications client on the session bus. It connects on first use
// and again after the bus connection was lost. Signals reach `signals` on the thread
// that made the first call.
std::unique_ptr<NotificationServer> freedesktop_notification_server(ServerSignals signals);

}  // namespace shell::notification
