// The notification server on Linux: org.freedesktop.Notifications on the session bus,
// through GDBus. Every bus operation is asynchronous and dispatched in the calling
// thread's main context, so the main thread never waits for the bus or the server.
//
// The connection is a private one: the process-wide shared session connection ends the
// process when the bus goes away, which a notification must never do.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/plugins/notification/notification_server.h"
#include "shell/util/bus_address.h"

namespace shell::notification {
namespace {

// These three constants name the service, object and interface for every proxy; kName also appears
// in error texts.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The longest wait for connecting to the bus, and for each call to the server.
constexpr int kConnectTimeoutMs = 3000;
// Each proxy call uses this timeout, and the timeout error text shows it in seconds (5 s).
constexpr int kCallTimeoutMs = 5000;

// The prefix marks errors where no server could be reached at all, as opposed to a server that
// refused a request.
constexpr const char* kNoService = "no notification service: ";

std::string call_error_text(std::string_view what, const GError* error) {
  // The checks run from most specific to least: timeouts first, then a missing or unstartable
  // owner, then a lost connection, and otherwise a refusal.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY))
    return "the notification service did not answer within " + std::to_string(kCallTimeoutMs / 1000) + " s";
  // The SPAWN_EXEC_FAILED..SPAWN_FAILED range covers the activation failures that GDBus numbers
  // between those two codes.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      (error->domain == G_DBUS_ERROR && error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
       error->code <= G_DBUS_ERROR_SPAWN_FAILED))
    return std::string(kNoService) + "nothing provides " + kName + " on the session bus";
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED))
    return std::string(kNoService) + "the connection to the session bus was lost";
  // The remote error name is read before the copy is stripped; the copy is needed because `error`
  // is const.
  gchar* remote = g_dbus_error_get_remote_error(error);
  GError* copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  // For example: "the notification service refused to close the notification: <message> (<remote
  // error name>)".
  std::string text = "the notification service refused " + std::string(what) + ": " + copy->message;
  if (remote) text += " (" + std::string(remote) + ")";
  g_free(remote);
  g_error_free(copy);
  return text;
}

// Text for a server that reads markup in the body: the page's text stays text.
std::string escape_markup(const std::string& text) {
  // g_markup_escape_text escapes &, <, >, and quotes, so "a<b" becomes "a&lt;b".
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// Owns one private connection and proxy, created lazily by the first call. Callers that arrive
// while a connection is being set up wait in waiting_. Pending calls and connection jobs hold a
// shared_ptr to the Client, so it must already be owned by one before call() runs
// shared_from_this().
class Client : public std::enable_shared_from_this<Client> {
 public:
  using ProxyReady = std::move_only_function<void(std::expected<GDBusProxy*, std::string>)>;
  using Reply = std::move_only_function<void(std::expected<GVariant*, std::string>)>;

  explicit Client(ServerSignals signals) : signals_(std::move(signals)) {}
  // The destructor runs only once no pending call or connection job still holds the Client.
  ~Client() { drop_connection(); }

  // Calls a method of the server; `reply` gets the reply (owned by the caller of reply for
  // the duration of the call only) or the error text.
  void call(const char* method, GVariant* parameters, const GVariantType* reply_type, std::string what, Reply reply) {
    // This sink takes over the floating reference from g_variant_new so the parameters outlive the
    // wait for a proxy. Each path inside the lambda then drops it exactly once, either at the
    // error return or after g_dbus_proxy_call has taken its own reference.
    g_variant_ref_sink(parameters);
    with_proxy([self = shared_from_this(), method, parameters, reply_type, what = std::move(what),
                reply = std::move(reply)](std::expected<GDBusProxy*, std::string> proxy) mutable {
      if (!proxy) {
        g_variant_unref(parameters);
        reply(std::unexpected(proxy.error()));
        return;
      }
      // The record is freed by on_call_done's unique_ptr whatever the outcome; its client pointer
      // keeps the Client alive until the reply arrives.
      auto* pending = new PendingCall{self, std::move(what), std::move(reply), reply_type};
      g_dbus_proxy_call(*proxy, method, parameters, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_call_done,
                        pending);
      g_variant_unref(parameters);
    });
  }

 private:
  struct PendingCall {
    std::shared_ptr<Client> client;
    std::string what;
    Reply reply;
    const GVariantType* reply_type;
  };

  // Converts the outcome into the reply callback's expected: an error text, a wrong reply type, or
  // the value itself.
  static void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    GVariant* value = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
    if (!value) {
      std::string text = call_error_text(pending->what, error);
      g_error_free(error);
      pending->reply(std::unexpected(text));
      return;
    }
    // A null reply_type skips the check; CloseNotification passes null.
    if (pending->reply_type && !g_variant_is_of_type(value, pending->reply_type)) {
      std::string text = "the notification service answered " + pending->what + " with a reply of type " +
                         g_variant_get_type_string(value);
      g_variant_unref(value);
      pending->reply(std::unexpected(text));
      return;
    }
    // The value is only borrowed by the callback and is released right after, so callbacks must
    // copy anything they keep, as information() does with its borrowed strings.
    pending->reply(value);
    g_variant_unref(value);
  }

  // Hands the proxy to `ready` once connected, connecting first when needed.
  void with_proxy(ProxyReady ready) {
    // A proxy is reused only while its connection is still open; otherwise this caller joins the
    // queue.
    if (proxy_ && !g_dbus_connection_is_closed(connection_)) {
      ready(proxy_);
      return;
    }
    waiting_.push_back(std::move(ready));
    // Only the first waiter starts a connection; later ones are answered by the same
    // finish_connecting.
    if (connecting_) return;
    // Any closed connection and its proxy are released before a new connection is made.
    drop_connection();
    connect();
  }

  struct Connecting {
    std::shared_ptr<Client> client;
    GCancellable* cancellable;
    GSource* deadline;
  };

  void connect() {
    // With no session bus address, every waiter gets the error synchronously, including the caller
    // that triggered this attempt.
    auto address = message_bus_address(MessageBus::session);
    if (!address) {
      finish_connecting(std::unexpected(std::string(kNoService) +
                                        "the session bus cannot be found (DBUS_SESSION_BUS_ADDRESS is not set)"));
      return;
    }
    connecting_ = true;
    // One cancellable covers both the connection and the proxy creation, so a single 3 s deadline
    // bounds both steps together.
    auto* job = new Connecting{shared_from_this(), g_cancellable_new(), g_timeout_source_new(kConnectTimeoutMs)};
    g_source_set_callback(
        job->deadline, +[](gpointer cancellable) {
          g_cancellable_cancel(G_CANCELLABLE(cancellable));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(job->cancellable), g_object_unref);
    // The deadline is attached to the thread-default context, the same context where the async
    // callbacks are dispatched.
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(job->deadline, context);
    g_main_context_unref(context);
    // MESSAGE_BUS_CONNECTION registers with the bus; without that registration the proxy could not
    // talk to a bus name.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(address->c_str(), flags, nullptr, job->cancellable, on_connected, job);
  }

  static void end_connecting(Connecting* job) {
    // Destroying the deadline stops it from cancelling after the job has ended.
    g_source_destroy(job->deadline);
    g_source_unref(job->deadline);
    g_object_unref(job->cancellable);
    delete job;
  }

  static std::string connect_error_text(const GError* error) {
    // The only source of cancellation is the deadline, so a cancelled attempt is reported as a
    // timeout.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      return std::string(kNoService) + "the session bus did not answer within " +
             std::to_string(kConnectTimeoutMs / 1000) + " s";
    return std::string(kNoService) + "cannot connect to the session bus: " + error->message;
  }

  static void on_connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Connecting*>(data);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    if (!connection) {
      std::string text = connect_error_text(error);
      g_error_free(error);
      // The client is copied before end_connecting deletes the job, so it stays alive for
      // finish_connecting.
      auto client = job->client;
      end_connecting(job);
      client->finish_connecting(std::unexpected(text));
      return;
    }
    // This stops a lost bus from ending the process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    job->client->connection_ = connection;
    // The handler receives a raw pointer; drop_connection disconnects it before the Client can go
    // away.
    job->client->closed_handler_ = g_signal_connect(connection, "closed", G_CALLBACK(on_closed), job->client.get());
    // The proxy follows the name's owner, so signals are matched against the server that
    // owns the name now; it does not start the server until the first call.
    const auto proxy_flags = static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                                          G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION);
    // The job passes on to on_proxy, which ends it; the same deadline still runs.
    g_dbus_proxy_new(connection, proxy_flags, nullptr, kName, kPath, kInterface, job->cancellable, on_proxy, job);
  }

  static void on_proxy(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Connecting*>(data);
    auto client = job->client;
    GError* error = nullptr;
    GDBusProxy* proxy = g_dbus_proxy_new_finish(result, &error);
    // The job ends on both paths; the local client keeps the Client alive for the rest of this
    // function.
    end_connecting(job);
    if (!proxy) {
      std::string text = connect_error_text(error);
      g_error_free(error);
      // The half-made connection is released, so the next call starts from scratch.
      client->drop_connection();
      client->finish_connecting(std::unexpected(text));
      return;
    }
    client->proxy_ = proxy;
    client->signal_handler_ = g_signal_connect(proxy, "g-signal", G_CALLBACK(on_signal), client.get());
    client->finish_connecting(proxy);
  }

  void finish_connecting(std::expected<GDBusProxy*, std::string> result) {
    // connecting_ is cleared and the queue swapped out before any callback runs, so a callback
    // that calls again either finds the proxy or starts a fresh attempt with an empty queue.
    connecting_ = false;
    auto waiting = std::exchange(waiting_, {});
    for (auto& ready : waiting) ready(result);
  }

  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer self) {
    // The next call connects again; nothing is waiting on this connection any more.
    static_cast<Client*>(self)->drop_connection();
  }

  // Only the server that owns the name now may report actions and closings; any other
  // peer on the bus can send us a signal of the same name.
  static void on_signal(GDBusProxy* proxy, const gchar* sender, const gchar* signal, GVariant* parameters,
                        gpointer self) {
    gchar* owner = g_dbus_proxy_get_name_owner(proxy);
    // The sender is compared with the unique name that currently owns the well-known name.
    const bool from_server = owner != nullptr && sender != nullptr && g_strcmp0(owner, sender) == 0;
    g_free(owner);
    if (!from_server) return;
    auto* client = static_cast<Client*>(self);
    // The type is checked before g_variant_get, whose format must match the value. The &s key is
    // borrowed and valid only during the callback.
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* key = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &key);
      if (client->signals_.action_invoked) client->signals_.action_invoked(id, key);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      if (client->signals_.closed) client->signals_.closed(id, reason);
    }
  }

  void drop_connection() {
    // Signal handlers are disconnected before the unref and close, so closing does not re-enter
    // on_closed. The close is started without waiting for it to finish.
    if (proxy_) {
      g_signal_handler_disconnect(proxy_, signal_handler_);
      g_object_unref(proxy_);
      proxy_ = nullptr;
    }
    if (connection_) {
      g_signal_handler_disconnect(connection_, closed_handler_);
      g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
      g_object_unref(connection_);
      connection_ = nullptr;
    }
  }

  ServerSignals signals_;
  GDBusConnection* connection_ = nullptr;
  GDBusProxy* proxy_ = nullptr;
  gulong closed_handler_ = 0;
  gulong signal_handler_ = 0;
  // True from connect() until finish_connecting.
  bool connecting_ = false;
  std::vector<ProxyReady> waiting_;
};

class FreedesktopServer final : public NotificationServer {
 public:
  explicit FreedesktopServer(ServerSignals signals) : client_(std::make_shared<Client>(std::move(signals))) {}

  // Two calls in sequence: GetCapabilities decides whether the body is escaped, then Notify sends
  // it. The lambda keeps its own copy of the notification and of the client pointer, because it
  // runs after this function returns.
  void notify(const ServerNotification& n, Done<std::uint32_t> done) override {
    // Servers that read markup in the body get it escaped, so a page's "<" shows as itself.
    client_->call(
        "GetCapabilities", g_variant_new("()"), G_VARIANT_TYPE("(as)"), "the capabilities query",
        [client = client_, n, done = std::move(done)](std::expected<GVariant*, std::string> caps) mutable {
          if (!caps) {
            done(std::unexpected(caps.error()));
            return;
          }
          // Child 0 of the "(as)" reply holds the capability names.
          GVariant* list = g_variant_get_child_value(*caps, 0);
          gsize count = 0;
          // g_variant_get_strv returns a new array of borrowed strings, so only the array itself
          // is freed.
          const gchar** names = g_variant_get_strv(list, &count);
          const bool markup = g_strv_contains(names, "body-markup");
          g_free(names);
          g_variant_unref(list);
          // The Notify parameters are built only now, once the markup capability is known.
          client->call("Notify", notify_parameters(n, markup), G_VARIANT_TYPE("(u)"), "the notification",
                       [done = std::move(done)](std::expected<GVariant*, std::string> reply) mutable {
                         if (!reply) return done(std::unexpected(reply.error()));
                         guint32 id = 0;
                         g_variant_get(*reply, "(u)", &id);
                         done(id);
                       });
        });
  }

  void close(std::uint32_t id, Done<void> done) override {
    // A null reply type accepts whatever reply the server sends.
    client_->call("CloseNotification", g_variant_new("(u)", id), nullptr, "to close the notification",
                  [done = std::move(done)](std::expected<GVariant*, std::string> reply) mutable {
                    if (!reply) return done(std::unexpected(reply.error()));
                    done({});
                  });
  }

  void information(Done<ServerInformation> done) override {
    client_->call("GetServerInformation", g_variant_new("()"), G_VARIANT_TYPE("(ssss)"),
                  "the server information query", [done = std::move(done)](std::expected<GVariant*, std::string> reply) mutable {
                    if (!reply) return done(std::unexpected(reply.error()));
                    const gchar *name, *vendor, *version, *spec;
                    // The &s strings borrow from the reply and are copied into ServerInformation
                    // before the reply is released.
                    g_variant_get(*reply, "(&s&s&s&s)", &name, &vendor, &version, &spec);
                    done(ServerInformation{name, vendor, version, spec});
                  });
  }

 private:
  // Actions are flattened into key, label pairs in one string array. Hints carry only what is set.
  // The expire timeout of -1 leaves the duration to the server. The result is floating and is sunk
  // by Client::call.
  static GVariant* notify_parameters(const ServerNotification& n, bool markup) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& [key, label] : n.actions) {
      g_variant_builder_add(&actions, "s", key.c_str());
      g_variant_builder_add(&actions, "s", label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop-entry hint is sent only when a name is given.
    if (!n.desktop_entry.empty())
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.desktop_entry.c_str()));
    if (n.suppress_sound) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    const std::string body = markup ? escape_markup(n.body) : n.body;
    return g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), n.replaces_id, n.app_icon.c_str(), n.summary.c_str(),
                         body.c_str(), &actions, &hints, -1);
  }

  std::shared_ptr<Client> client_;
};

}  // namespace

std::unique_ptr<NotificationServer> freedesktop_notification_server(ServerSignals signals) {
  return std::make_unique<FreedesktopServer>(std::move(signals));
}

}  // namespace shell::notification
