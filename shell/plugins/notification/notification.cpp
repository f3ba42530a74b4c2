// The notification plugin: desktop notifications through the desktop's notification
// server; its page script routes the page's Notification interface here.
//
// Calls arrive on the main thread and every server operation answers there too, so the
// plugin's book needs no lock; no call waits for the server on the main thread.

#include "shell/plugins/plugins.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/plugins/notification/notification_args.h"
#include "shell/plugins/notification/notification_book.h"
#include "shell/plugins/notification/notification_events.h"
#include "shell/plugins/notification/notification_server.h"
#include "shell_js.h"

namespace shell::plugins {
namespace {

using shell::notification::NotificationArgs;
using shell::notification::NotificationBook;
using shell::notification::NotificationOptions;
using shell::notification::NotificationServer;
using shell::notification::ServerNotification;

using Outcome = std::expected<void, std::string>;
using OutcomeDone = std::move_only_function<void(Outcome)>;
using Step = std::move_only_function<void(OutcomeDone)>;

// Runs asynchronous steps one after another; the first failure ends the run.
void run_in_order(std::shared_ptr<std::vector<Step>> steps, std::size_t next, OutcomeDone done) {
  // When every step has run, or when the list is empty (as when close finds nothing open), done is
  // called with success right away.
  if (next == steps->size()) return done({});
  (*steps)[next]([steps, next, done = std::move(done)](Outcome outcome) mutable {
    // A failed step ends the run with its outcome: later steps never start, and what earlier steps
    // did is not undone.
    if (!outcome) return done(outcome);
    run_in_order(steps, next + 1, std::move(done));
  });
}

// The group's commands, in byte order.
constexpr std::string_view kCommands[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "request_permission", "show",
};

// A notification checked and ready for the server.
struct Prepared {
  // The page's id, or one the book picks when the page gave none.
  std::int32_t id;
  ServerNotification notification;
  // The known option keys as the page gave them; the book keeps this record for get_active and for
  // action events.
  Json record;
};

// Owned through a shared_ptr: pending server callbacks hold shared_from_this(), so the object
// outlives every answer it waits for.
class Notifications : public std::enable_shared_from_this<Notifications> {
 public:
  // Must run before any invoke(), since server_ is only set here and every server command
  // dereferences it.
  void start(const AppHandle& app) {
    app_ = app.core().self;
    const auto& product = app.config().product_name;
    // The product name if it is set and non-empty, otherwise the package name; this is also the
    // summary for a notification without a title.
    app_name_ = product && !product->empty() ? *product : app.package().name;
    identity_ = app.config().identifier;
    // The server is owned through server_, so its event callbacks hold only a weak pointer; a
    // strong one would form a cycle. Events that arrive after destruction are dropped.
    std::weak_ptr<Notifications> self = weak_from_this();
    server_ = shell::notification::freedesktop_notification_server({
        .action_invoked = [self](std::uint32_t id, std::string key) {
          if (auto me = self.lock()) me->action_invoked(id, key);
        },
        .closed = [self](std::uint32_t id, std::uint32_t) {
          // The second value, which the server passes with a close, is not used.
          if (auto me = self.lock()) me->book_.closed_by_server(id);
        },
    });
  }

  void invoke(std::string_view command, CommandCall& call) {
    NotificationArgs args(command, call.payload);
    Reply& reply = call.reply;
    // Both permission queries answer at once without contacting the server, unlike
    // permission_state and check_permissions, which succeed only when the server answers.
    if (command == "is_permission_granted") return reply.resolve(true);
    if (command == "request_permission") return reply.resolve("granted");
    if (command == "permission_state") return ask_server(std::move(reply), Json("granted"));
    if (command == "check_permissions") return ask_server(std::move(reply), Json{{"display", "granted"}});
    // notify resolves with null and show resolves with the notification's id; otherwise the two
    // are the same.
    if (command == "notify") return show(args.options("options"), std::move(reply), /*answer_id=*/false);
    if (command == "show") return show(args.options("options"), std::move(reply), /*answer_id=*/true);
    if (command == "batch") return batch(args, std::move(reply));
    // cancel needs the ids; remove_active without ids closes every open notification.
    if (command == "cancel") return close(args.ids("notifications", /*required=*/true), std::move(reply));
    if (command == "remove_active") return close(args.ids("notifications", /*required=*/false), std::move(reply));
    if (command == "get_active") return reply.resolve(book_.active());
    // Nothing is ever scheduled: the desktop's notification server has no schedule.
    if (command == "get_pending") return reply.resolve(Json::array());
    if (command == "register_action_types") {
      auto types = args.action_types("types");
      if (!types) return reply.reject(types.error());
      book_.register_action_types(std::move(*types));
      return reply.resolve(nullptr);
    }
    if (command == "register_listener") {
      auto event = args.string("event");
      if (!event) return reply.reject(event.error());
      // Only the action event can be listened to; any other name is rejected before the page is
      // recorded.
      if (*event != shell::notification::kActionListener)
        return reply.reject("invalid args `event` for command `register_listener`: unknown event " + Json(*event).dump() +
                            ", expected \"" + std::string(shell::notification::kActionListener) + "\"");
      book_.listen(call.page);
      return reply.resolve(nullptr);
    }
    if (command == "create_channel") {
      auto channel = args.channel("channel");
      if (!channel) return reply.reject(channel.error());
      book_.create_channel(std::move(*channel));
      return reply.resolve(nullptr);
    }
    if (command == "delete_channel") {
      auto id = args.string("id");
      if (!id) return reply.reject(id.error());
      // Deleting an unknown channel is an error, not a no-op.
      if (!book_.delete_channel(*id)) return reply.reject("no notification channel has the id " + Json(*id).dump());
      return reply.resolve(nullptr);
    }
    if (command == "list_channels") return reply.resolve(book_.channels());
    // Only reached by a name in kCommands without a branch above.
    reply.reject("Command " + std::string(command) + " not found");
  }

  void page_gone(const PageRef& page) { book_.page_gone(page); }

 private:
  // The desktop has no per-application permission: notifications are allowed wherever a
  // notification server answers.
  void ask_server(Reply reply, Json granted) {
    // The server information itself is ignored: only whether the query succeeds decides between
    // resolving and rejecting.
    server_->information([reply = std::move(reply), granted = std::move(granted)](auto info) mutable {
      if (!info) return reply.reject(info.error());
      reply.resolve(granted);
    });
  }

  // Every check runs before an id is chosen, so a rejected notification never asks the book for a
  // free id.
  std::expected<Prepared, std::string> prepare(const NotificationOptions& o, std::string_view command) {
    if (o.scheduled)
      return std::unexpected("command " + std::string(command) +
                             ": scheduled notifications are not supported on this platform");
    Prepared p{o.id.value_or(0), {}, o.record};
    ServerNotification& n = p.notification;
    n.app_name = app_name_;
    // A missing or empty title falls back to the application name; for example, {"title": ""}
    // gives the summary app_name_.
    n.summary = o.title && !o.title->empty() ? *o.title : app_name_;
    n.body = o.body;
    n.app_icon = o.icon;
    n.desktop_entry = identity_;
    n.suppress_sound = o.silent;
    if (o.action_type_id) {
      const auto* type = book_.action_type(*o.action_type_id);
      // An action type must be registered before a notification names it; otherwise the whole
      // command is rejected.
      if (!type)
        return std::unexpected("command " + std::string(command) + ": no action type has the id " +
                               Json(*o.action_type_id).dump() + "; register it with register_action_types first");
      // Buttons keep the registered order, each as its action id and title.
      for (const auto& action : type->actions) n.actions.emplace_back(action.id, action.title);
    }
    if (!o.id) p.id = book_.next_free_id();
    return p;
  }

  // Shows one notification; showing an id that is open replaces that notification.
  void send(Prepared p, OutcomeDone done) {
    // If the page id is already shown, the server is asked to replace that notification instead of
    // adding a second one.
    p.notification.replaces_id = book_.server_id_of(p.id);
    server_->notify(p.notification, [self = shared_from_this(), id = p.id, record = std::move(p.record),
                                     done = std::move(done)](std::expected<std::uint32_t, std::string> server_id) mutable {
      if (!server_id) return done(std::unexpected(server_id.error()));
      // The book maps the page id to the new server id only after the server accepts, so a failed
      // show leaves the book unchanged.
      self->book_.shown(id, server_id.value_or(0), std::move(record));
      done({});
    });
  }

  void show(std::expected<NotificationOptions, std::string> options, Reply reply, bool answer_id) {
    if (!options) return reply.reject(options.error());
    // The command name is used only in error texts.
    auto prepared = prepare(*options, answer_id ? "show" : "notify");
    if (!prepared) return reply.reject(prepared.error());
    // The id is copied before prepared is moved into send.
    const std::int32_t id = prepared->id;
    send(std::move(*prepared), [reply = std::move(reply), id, answer_id](Outcome outcome) mutable {
      if (!outcome) return reply.reject(outcome.error());
      reply.resolve(answer_id ? Json(id) : Json(nullptr));
    });
  }

  // Every notification is checked before the first is shown, so a bad one shows none.
  void batch(const NotificationArgs& args, Reply reply) {
    // Options are read and every notification is prepared first; a bad one rejects the batch
    // before any is shown. If the server then fails partway, the ones already shown stay shown and
    // the batch is rejected.
    auto list = args.options_list("notifications");
    if (!list) return reply.reject(list.error());
    auto steps = std::make_shared<std::vector<Step>>();
    // Resolved ids follow the input order.
    Json ids = Json::array();
    for (const auto& options : *list) {
      auto prepared = prepare(options, "batch");
      if (!prepared) return reply.reject(prepared.error());
      ids.push_back(prepared->id);
      // The lambda is not mutable, so send receives a copy of p.
      steps->push_back([self = shared_from_this(), p = std::move(*prepared)](OutcomeDone done) {
        self->send(p, std::move(done));
      });
    }
    run_in_order(steps, 0, [reply = std::move(reply), ids = std::move(ids)](Outcome outcome) mutable {
      if (!outcome) return reply.reject(outcome.error());
      reply.resolve(ids);
    });
  }

  // Closes the open notifications among the ids (all of them without ids); ids of
  // notifications that are already gone are passed over.
  void close(std::expected<std::optional<std::vector<std::int32_t>>, std::string> ids, Reply reply) {
    if (!ids) return reply.reject(ids.error());
    auto steps = std::make_shared<std::vector<Step>>();
    // A nullopt id list makes the book return every open notification; ids that match no open
    // notification contribute no step.
    for (const auto& shown : book_.open_among(*ids)) {
      steps->push_back([self = shared_from_this(), shown](OutcomeDone done) {
        self->server_->close(shown.server_id, [self, shown, done = std::move(done)](Outcome outcome) mutable {
          // The book entry is dropped only if it still points at the server id that was closed; a
          // show for the same id may have replaced it while the close was pending.
          if (outcome && self->book_.server_id_of(shown.id) == shown.server_id) self->book_.forget(shown.id);
          // A failed close stops the remaining closes and rejects the command; entries already
          // forgotten stay forgotten.
          done(outcome);
        });
      });
    }
    run_in_order(steps, 0, [reply = std::move(reply)](Outcome outcome) mutable {
      if (!outcome) return reply.reject(outcome.error());
      reply.resolve(nullptr);
    });
  }

  // The user chose an action (or clicked the notification, "default"): every page that
  // registered a listener hears of it.
  void action_invoked(std::uint32_t server_id, const std::string& key) {
    const auto* shown = book_.find_by_server_id(server_id);
    auto core = app_.lock();
    // Nothing is sent for a server id the book does not know, or once the app is gone.
    if (!shown || !core) return;
    // For example, page id 7 with action "reply" gives
    // {"id":7,"actionId":"reply","notification":<record>}.
    Json payload{{"id", shown->id}, {"actionId", key}, {"notification", shown->record}};
    // A set, so a webview with several listening pages receives each event once.
    std::set<std::string> webviews;
    for (const auto& page : book_.listeners()) webviews.insert(page.webview_label);
    AppHandle app(core);
    for (const auto& webview : webviews) shell::notification::emit_action_event(app, webview, payload);
  }

  std::weak_ptr<AppCore> app_;
  std::string app_name_;
  std::string identity_;
  NotificationBook book_;
  std::unique_ptr<NotificationServer> server_;
};

class NotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  std::vector<std::string> init_scripts() const override {
    std::string script = std::string(js::notification_init_js_text());
    const std::string placeholder = "__TEMPLATE_windows__";
    // Only the first occurrence is replaced; a script without the placeholder is returned
    // unchanged.
    if (auto pos = script.find(placeholder); pos != std::string::npos) script.replace(pos, placeholder.size(), "false");
    return {script};
  }
  std::expected<void, std::string> initialize(const AppHandle& app, const Json&) override {
    // Starts the server connection here, before any command can be invoked.
    notifications_->start(app);
    return {};
  }
  bool handles(std::string_view command) const override {
    // Linear search; the order of kCommands does not matter for the lookup.
    return std::ranges::find(kCommands, command) != std::end(kCommands);
  }
  void invoke(std::string_view command, CommandCall& call, const AppHandle&) override {
    notifications_->invoke(command, call);
  }
  void page_gone(const PageRef& page, const AppHandle&) override { notifications_->page_gone(page); }

 private:
  // Created with the plugin and shared, so asynchronous callbacks can keep it alive.
  std::shared_ptr<Notifications> notifications_ = std::make_shared<Notifications>();
};

}  // namespace

std::unique_ptr<Plugin> notification() { return std::make_unique<NotificationPlugin>(); }

}  // namespace shell::plugins
