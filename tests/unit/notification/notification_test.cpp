// The notification plugin's commands against dbusmock's notification daemon on a private
// session bus, and without any daemon or bus.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "tests/unit/notification/notification_harness.h"

namespace shell::testing {
namespace {

using namespace std::chrono_literals;

// Wraps an option object under the "options" key that notify and show read; options({{"title",
// "t"}}) gives {"options": {"title": "t"}}.
Json options(Json o) { return Json{{"options", std::move(o)}}; }

// The mocked daemon logs CloseNotification's id as a signed integer.
std::int64_t closed_id(const MockCall& call) {
  // The type check picks the matching getter, because reading an int32 value with the uint32
  // getter, or the reverse, is refused by GLib; either way the id widens to int64 so it compares
  // with plain integers.
  GVariant* v = call.args.at(0).get();
  return g_variant_is_of_type(v, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(v) : g_variant_get_uint32(v);
}

// What a delivered script carries, with the quoting of the script's string undone.
std::string unquoted(std::string script) {
  // Each backslash that precedes a double quote is dropped, so {\"id\":9} becomes {"id":9}. After
  // the erase, pos points at the quote itself, so the next search starts past the pair it just
  // fixed. Other escapes, such as a doubled backslash, are left as they stand.
  for (auto pos = script.find("\\\""); pos != std::string::npos; pos = script.find("\\\"", pos)) script.erase(pos, 1);
  return script;
}

void expect_ok(const Answer& a, const Json& value) {
  // Dumps the answer on failure, so a refused call shows its error text rather than just a false
  // flag.
  EXPECT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, value);
}

TEST(NotificationPermission, GrantedWithoutAskingTheUser) {
  NotificationHarness h;
  // Each permission command answers granted at once, and the pending list is empty.
  expect_ok(h.call("is_permission_granted"), true);
  expect_ok(h.call("request_permission"), "granted");
  expect_ok(h.call("permission_state"), "granted");
  expect_ok(h.call("check_permissions"), Json{{"display", "granted"}});
  expect_ok(h.call("get_pending"), Json::array());
  EXPECT_TRUE(h.notify_calls().empty()) << "asking about permission shows nothing";
}

TEST(NotificationNotify, ShowsTitleAndBodyUnderTheProductName) {
  NotificationHarness h;
  // The tag is accepted, yet it adds no hint: the only hint checked below is the desktop entry,
  // and notify itself answers null rather than an id.
  expect_ok(h.call("notify", options({{"title", "Comandă nouă"}, {"body", "Plata a sosit"}, {"tag", "ignored"}})),
            nullptr);
  auto calls = h.notify_calls();
  ASSERT_EQ(calls.size(), 1u);
  NotifyArgs n = notify_args(calls[0]);
  EXPECT_EQ(n.app_name, "Nerio");
  // A replaces_id of 0 asks the server for a new notification, and a timeout of -1 leaves the
  // expiry to the server, as the freedesktop notification spec defines.
  EXPECT_EQ(n.replaces_id, 0u);
  EXPECT_EQ(n.icon, "");
  EXPECT_EQ(n.summary, "Comandă nouă");
  EXPECT_EQ(n.body, "Plata a sosit");
  EXPECT_TRUE(n.actions.empty());
  EXPECT_EQ(n.hints, (Json{{"desktop-entry", "ro.nerio.test"}}));
  EXPECT_EQ(n.timeout, -1);
  // notify still records the notification as active, with the plugin's first id, 1.
  expect_ok(h.call("get_active"), Json::parse(R"([{"title":"Comandă nouă","body":"Plata a sosit","id":1}])"));
}

TEST(NotificationNotify, WithoutATitleTheProductNameStandsInstead) {
  NotificationHarness h;
  // A missing title and an empty one are treated alike: both summaries fall back to the product
  // name.
  expect_ok(h.call("notify", options({{"body", "fără titlu"}})), nullptr);
  expect_ok(h.call("notify", options({{"title", ""}, {"body", "titlu gol"}})), nullptr);
  auto calls = h.notify_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(notify_args(calls[0]).summary, "Nerio");
  EXPECT_EQ(notify_args(calls[1]).summary, "Nerio");
}

TEST(NotificationNotify, BodyStaysTextOnServersThatReadMarkup) {
  NotificationHarness h;
  const std::string body = "a < b & <a href=\"https://x.example\">link</a>";
  // The mock daemon's default capabilities lead the plugin to escape the body as markup, while the
  // summary is sent as it stands. Silent becomes the suppress-sound hint.
  expect_ok(h.call("notify", options({{"title", "<b>t</b>"}, {"body", body}, {"icon", "dialog-information"},
                                      {"silent", true}})),
            nullptr);
  // The same notification to a server that shows the body as it stands.
  h.daemon_method_does("GetCapabilities", "", "as", "ret = ['body', 'actions']");
  // This call runs after GetCapabilities was replaced and sends the body unescaped, so the plugin
  // has read the capabilities again by now and has not kept the first answer.
  expect_ok(h.call("notify", options({{"body", body}})), nullptr);
  auto calls = h.notify_calls();
  ASSERT_EQ(calls.size(), 2u);
  NotifyArgs markup = notify_args(calls[0]);
  // Each of <, >, & and the double quote becomes its entity, so the link cannot turn into markup.
  EXPECT_EQ(markup.body, "a &lt; b &amp; &lt;a href=&quot;https://x.example&quot;&gt;link&lt;/a&gt;");
  EXPECT_EQ(markup.summary, "<b>t</b>") << "the summary is plain text on every server";
  EXPECT_EQ(markup.icon, "dialog-information");
  EXPECT_EQ(markup.hints["suppress-sound"], true);
  EXPECT_EQ(notify_args(calls[1]).body, body);
}

TEST(NotificationNotify, IconsOfEachAllowedFormReachTheServerAsGiven) {
  NotificationHarness h;
  const std::vector<std::string> icons = {"mail-unread", "org.example.App-symbolic", "/usr/share/icons/n.png",
                                          "file:///usr/share/icons/n%20b.png"};
  // Covered here are a theme name, a dotted symbolic name, an absolute path, and a file URI with a
  // percent escape. Each must arrive unchanged; the %20 in the URI stays encoded.
  for (const std::string& icon : icons) expect_ok(h.call("notify", options({{"title", "t"}, {"icon", icon}})), nullptr);
  auto calls = h.notify_calls();
  ASSERT_EQ(calls.size(), icons.size());
  for (std::size_t i = 0; i < icons.size(); ++i) EXPECT_EQ(notify_args(calls[i]).icon, icons[i]);
}

TEST(NotificationShow, AnswersTheIdAndReplacesANotificationWithTheSameId) {
  NotificationHarness h;
  // show answers the caller's id. Notifications without an id draw from a counter that starts at 1
  // and is separate from explicit ids.
  expect_ok(h.call("show", options({{"id", 7}, {"title", "first"}})), 7);
  expect_ok(h.call("show", options({{"id", 7}, {"title", "second"}})), 7);
  expect_ok(h.call("show", options({{"title", "no id"}})), 1);
  expect_ok(h.call("show", options({{"title", "no id either"}})), 2);
  auto calls = h.notify_calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(notify_args(calls[0]).replaces_id, 0u);
  // The plugin's id 7 maps to the server's id 1, the first one the mock handed out. The second
  // show of id 7 therefore replaces server notification 1 instead of adding a new one.
  EXPECT_EQ(notify_args(calls[1]).replaces_id, 1u) << "the server's id of the first one";
  EXPECT_EQ(notify_args(calls[2]).replaces_id, 0u);
  auto active = h.call("get_active");
  ASSERT_TRUE(active.ok);
  // Four shows leave three active notifications, because "second" took the place of "first" under
  // id 7.
  ASSERT_EQ(active.value.size(), 3u) << active.value.dump();
  EXPECT_EQ(active.value[0], (Json{{"title", "no id"}, {"id", 1}}));
  EXPECT_EQ(active.value[2], (Json{{"title", "second"}, {"id", 7}}));
}

TEST(NotificationShow, ExtraDataComesBackWithTheNotification) {
  NotificationHarness h;
  // Negative ids are accepted, and the extra object comes back through get_active nested exactly
  // as it was given.
  expect_ok(h.call("show", options({{"id", -3}, {"title", "t"}, {"extra", {{"order", 5}, {"list", {1, 2}}}}})), -3);
  expect_ok(h.call("get_active"), Json::parse(R"([{"title":"t","extra":{"order":5,"list":[1,2]},"id":-3}])"));
}

TEST(NotificationClose, CancelAndRemoveActiveCloseOnTheServer) {
  NotificationHarness h;
  // The four shows get plugin ids 1 to 4.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(h.call("show", options({{"title", "n"}})).ok);
  expect_ok(h.call("cancel", {{"notifications", {1, 99}}}), nullptr);  // 99 was never shown
  expect_ok(h.call("remove_active", {{"notifications", Json::parse(R"([{"id": 2}])")}}), nullptr);
  auto active = h.call("get_active");
  ASSERT_EQ(active.value.size(), 2u) << active.value.dump();
  EXPECT_EQ(active.value[0]["id"], 3);
  // Without a list, remove_active closes every notification still active, here ids 3 and 4. With
  // the cancel of 1 and the removal of 2, that makes four close calls, so the unknown id 99
  // produced none.
  expect_ok(h.call("remove_active"), nullptr);
  expect_ok(h.call("get_active"), Json::array());
  auto closes = h.close_calls();
  ASSERT_EQ(closes.size(), 4u);
  EXPECT_EQ(closed_id(closes[0]), 1);
  EXPECT_EQ(closed_id(closes[1]), 2);
  // Id 1 is no longer active, so cancelling it again sends nothing to the server.
  expect_ok(h.call("cancel", {{"notifications", {1}}}), nullptr);  // closing again is harmless
  EXPECT_EQ(h.close_calls().size(), 4u);
}

TEST(NotificationClose, ANotificationTheServerClosedIsNoLongerActive) {
  NotificationHarness h;
  ASSERT_TRUE(h.call("show", options({{"id", 10}, {"title", "a"}})).ok);
  ASSERT_TRUE(h.call("show", options({{"id", 11}, {"title", "b"}})).ok);
  // Server id 1 belongs to plugin id 10, the first one shown, so only id 11 should stay active.
  h.daemon_emits("NotificationClosed", g_variant_new("(uu)", 1u, 2u));  // dismissed by the user
  // The signal arrives through the main loop, so the test polls get_active until the plugin has
  // handled it.
  ASSERT_TRUE(h.run_until([&] { return h.call("get_active").value.size() == 1; }, 5s));
  EXPECT_EQ(h.call("get_active").value[0]["id"], 11);
}

TEST(NotificationBatch, ShowsAllInOrderOrNoneWhenOneIsWrong) {
  NotificationHarness h;
  // Items without an id take 1 and 2 from the counter, around the explicit 40, and the answer
  // lists the ids in item order.
  expect_ok(h.call("batch", {{"notifications", Json::parse(R"([{"title":"a"},{"id":40,"title":"b"},{"title":"c"}])")}}),
            Json::parse("[1,40,2]"));
  auto calls = h.notify_calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(notify_args(calls[0]).summary, "a");
  EXPECT_EQ(notify_args(calls[2]).summary, "c");
  // The first item is valid, but the whole batch is refused: the count stays at three Notify
  // calls, and the error names the bad item by index.
  auto bad = h.call("batch", {{"notifications", Json::parse(R"([{"title":"d"},{"title":5}])")}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "invalid args `notifications[1].title` for command `batch`: invalid type: integer `5`, "
                       "expected a string");
  EXPECT_EQ(h.notify_calls().size(), 3u);
}

TEST(NotificationActions, RegisteredTypesBecomeTheServersActions) {
  NotificationHarness h;
  expect_ok(h.call("register_action_types",
                   {{"types", Json::parse(R"([{"id":"order","actions":[{"id":"take","title":"Preia"},
                                                {"id":"default","title":"Deschide","foreground":true}]}])")}}),
            nullptr);
  // The action type's actions go to the server as a flat list of id and title pairs, in the order
  // they were registered. The foreground flag does not appear in that list.
  expect_ok(h.call("show", options({{"title", "t"}, {"actionTypeId", "order"}})), 1);
  auto calls = h.notify_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(notify_args(calls[0]).actions, (std::vector<std::string>{"take", "Preia", "default", "Deschide"}));
  // An unknown actionTypeId is refused before any Notify call, with a text that says to register
  // the type first.
  auto unknown = h.call("show", options({{"actionTypeId", "missing"}}));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value,
            "command show: no action type has the id \"missing\"; register it with register_action_types first");
}

// An action the user chose reaches the page as the event, once per registered page.
struct ActionListener {
  // This is the event name the page listens for; a delivered script counts as a delivery when it
  // contains this text.
  static constexpr std::string_view kEvent = "notification://action-performed";

  // An ASSERT inside this helper ends only the helper on failure, not the calling test. A later
  // check that waits for a delivery then fails instead.
  static void listen(NotificationHarness& h, const PageRef& page, int handler) {
    ASSERT_TRUE(h.call_group("event", "listen",
                             {{"event", kEvent}, {"target", {{"kind", "Any"}}}, {"handler", handler}}, page)
                    .ok);
  }
  static std::size_t deliveries(const NotificationHarness& h) {
    std::size_t n = 0;
    // Each delivered script counts at most once, however often the name appears in it.
    for (const auto& script : h.delivered()) n += script.find(kEvent) != std::string::npos;
    return n;
  }
};

TEST(NotificationActions, AnInvokedActionReachesThePagesThatRegisteredAListener) {
  NotificationHarness h;
  const PageRef first = h.new_page();
  ASSERT_TRUE(h.call("register_action_types",
                     {{"types", Json::parse(R"([{"id":"order","actions":[{"id":"take","title":"Preia"}]}])")}})
                  .ok);
  // A page needs both the event-group listener and the plugin's register_listener before any
  // action reaches it.
  ActionListener::listen(h, first, 42);
  expect_ok(h.call("register_listener", {{"event", "actionPerformed"}}, first), nullptr);
  expect_ok(h.call("show", options({{"id", 9}, {"title", "t"}, {"actionTypeId", "order"}, {"extra", {{"order", 5}}}})),
            9);

  // The action is on server id 1, which the plugin maps back to its notification with id 9.
  h.daemon_emits("ActionInvoked", g_variant_new("(us)", 1u, "take"));
  ASSERT_TRUE(h.run_until([&] { return ActionListener::deliveries(h) == 1; }, 5s));
  // The payload sits inside a quoted string in the script, so its quotes are unescaped before the
  // JSON fragments are searched.
  const std::string script = unquoted(h.delivered().back());
  EXPECT_NE(script.find(R"("actionId":"take")"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("id":9)"), std::string::npos) << script;
  // The event carries the action id, the notification's id and its extra data.
  EXPECT_NE(script.find(R"("order":5)"), std::string::npos) << script;

  // A reload: the new page listens for the event but has not registered with the plugin.
  const PageRef second = h.new_page();
  // The second page listens on the event side, but it has not yet registered with the plugin.
  ActionListener::listen(h, second, 43);
  h.daemon_emits("ActionInvoked", g_variant_new("(us)", 1u, "take"));
  // A missing delivery cannot be waited for, so the loop simply runs for a fixed time to give a
  // wrong delivery the chance to show up.
  h.run_for(300ms);
  EXPECT_EQ(ActionListener::deliveries(h), 1u) << "the old page's registration went with it";
  // Once registered, the new page gets the next action, this time the default one.
  expect_ok(h.call("register_listener", {{"event", "actionPerformed"}}, second), nullptr);
  h.daemon_emits("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  ASSERT_TRUE(h.run_until([&] { return ActionListener::deliveries(h) == 2; }, 5s));
  EXPECT_NE(unquoted(h.delivered().back()).find(R"("actionId":"default")"), std::string::npos);
  // An action on a notification this program did not show is nobody's business.
  h.daemon_emits("ActionInvoked", g_variant_new("(us)", 77u, "take"));
  // Server id 77 maps to no notification of the plugin, so nothing is delivered.
  h.run_for(300ms);
  EXPECT_EQ(ActionListener::deliveries(h), 2u);
}

TEST(NotificationActions, SignalsFromAnyoneButTheServerAreIgnored) {
  NotificationHarness h;
  const PageRef page = h.new_page();
  ActionListener::listen(h, page, 42);
  ASSERT_TRUE(h.call("register_listener", {{"event", "actionPerformed"}}, page).ok);
  ASSERT_TRUE(h.call("show", options({{"id", 9}, {"title", "t"}})).ok);
  ASSERT_TRUE(h.call("show", options({{"id", 10}, {"title", "t"}})).ok);

  // Another peer on the bus sends the daemon's signals, to everyone and to each peer.
  GDBusConnection* peer = h.bus().connection();
  // ListNames is used to find every peer on the private bus, so that forged signals can be aimed
  // at each one, the plugin included.
  GVariantPtr names = call_or_die(peer, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ListNames", nullptr, "(as)");
  // The leading nullptr makes the first emission a broadcast with no destination.
  std::vector<const char*> destinations{nullptr};
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names.get(), "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name))
    if (name[0] == ':' && g_strcmp0(name, g_dbus_connection_get_unique_name(peer)) != 0) destinations.push_back(name);
  for (const char* destination : destinations) {
    // The signals use the daemon's path and interface, but their sender is not the owner of the
    // notification name. The plugin has to tell them apart by sender.
    g_dbus_connection_emit_signal(peer, destination, NotificationHarness::kPath, NotificationHarness::kServer,
                                  "ActionInvoked", g_variant_new("(us)", 1u, "forged"), nullptr);
    g_dbus_connection_emit_signal(peer, destination, NotificationHarness::kPath, NotificationHarness::kServer,
                                  "NotificationClosed", g_variant_new("(uu)", 2u, 2u), nullptr);
  }
  // The names read with "&s" point into the names variant, which outlives the loop, so only the
  // iterator needs freeing.
  g_variant_iter_free(iter);
  // Flushing makes sure the signals have left the connection before the wait begins.
  g_dbus_connection_flush_sync(peer, nullptr, nullptr);
  h.run_for(500ms);
  EXPECT_EQ(ActionListener::deliveries(h), 0u);
  // Both notifications are still active, so the forged close was ignored.
  EXPECT_EQ(h.call("get_active").value.size(), 2u);
}

TEST(NotificationChannels, KeptInMemoryInTheOrderMade) {
  NotificationHarness h;
  expect_ok(h.call("list_channels"), Json::array());
  // The first create gives an importance, which the replacement below drops again.
  expect_ok(h.call("create_channel", {{"channel", {{"id", "orders"}, {"name", "Comenzi"}, {"importance", 4}}}}), nullptr);
  expect_ok(h.call("create_channel",
                   {{"channel", {{"id", "news"}, {"name", "Noutăți"}, {"description", "d"}, {"visibility", -1},
                                 {"lights", true}, {"vibration", false}, {"sound", "bell"}, {"lightColor", "#fff"},
                                 {"unknown", 1}}}}),
            nullptr);
  // Creating an existing id replaces the whole channel in its old place: "orders" stays first, and
  // its importance is gone, so nothing is merged.
  expect_ok(h.call("create_channel", {{"channel", {{"id", "orders"}, {"name", "Comenzi noi"}}}}), nullptr);
  // The "unknown" key is dropped, and only the fields that were given appear in the list.
  expect_ok(h.call("list_channels"),
            Json::parse(R"([{"id":"orders","name":"Comenzi noi"},
                            {"id":"news","name":"Noutăți","description":"d","sound":"bell","lightColor":"#fff",
                             "visibility":-1,"lights":true,"vibration":false}])"));
  expect_ok(h.call("delete_channel", {{"id", "orders"}}), nullptr);
  // A second delete of the same id is refused with a text naming the id.
  auto again = h.call("delete_channel", {{"id", "orders"}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "no notification channel has the id \"orders\"");
  EXPECT_EQ(h.call("list_channels").value.size(), 1u);
}

struct WrongArguments {
  // The command's name, its arguments as JSON text, and the exact error it must answer.
  const char* command;
  const char* args;
  const char* error;
};

TEST(NotificationArguments, WrongOnesAreRefusedWithTheirTexts) {
  // These cases cover missing keys, wrong types, out-of-range integers, a schedule, NUL characters
  // and disallowed icon forms. For example, 2147483648 is one past the int32 maximum.
  const WrongArguments cases[] = {
      {"notify", "{}", "invalid args `options` for command `notify`: command notify missing required key options"},
      {"notify", R"({"options":"hi"})", "invalid args `options` for command `notify`: invalid type: string \"hi\", expected a map"},
      {"notify", R"({"options":{"title":5}})",
       "invalid args `options.title` for command `notify`: invalid type: integer `5`, expected a string"},
      {"notify", R"({"options":{"body":["x"]}})",
       "invalid args `options.body` for command `notify`: invalid type: sequence, expected a string"},
      {"notify", R"({"options":{"silent":"yes"}})",
       "invalid args `options.silent` for command `notify`: invalid type: string \"yes\", expected a boolean"},
      {"show", R"({"options":{"id":2147483648}})",
       "invalid args `options.id` for command `show`: invalid value: integer `2147483648`, expected an integer from "
       "-2147483648 to 2147483647"},
      {"show", R"({"options":{"id":1.5}})",
       "invalid args `options.id` for command `show`: invalid type: floating point `1.5`, expected an integer from "
       "-2147483648 to 2147483647"},
      {"show", R"({"options":{"title":"t","schedule":{"at":"2030-01-01T00:00:00Z"}}})",
       "command show: scheduled notifications are not supported on this platform"},
      {"batch", R"({"notifications":{}})", "invalid args `notifications` for command `batch`: invalid type: map, expected a sequence"},
      {"batch", R"({"notifications":[null]})",
       "invalid args `notifications[0]` for command `batch`: invalid type: unit value, expected a map"},
      {"cancel", "{}", "invalid args `notifications` for command `cancel`: command cancel missing required key notifications"},
      {"cancel", R"({"notifications":["1"]})",
       "invalid args `notifications[0]` for command `cancel`: invalid type: string \"1\", expected an integer from "
       "-2147483648 to 2147483647"},
      {"remove_active", R"({"notifications":[{"title":"x"}]})",
       "invalid args `notifications[0].id` for command `remove_active`: missing, expected an integer from "
       "-2147483648 to 2147483647"},
      {"register_action_types", R"({"types":[{"actions":[]}]})",
       "invalid args `types[0].id` for command `register_action_types`: missing, expected a string"},
      {"register_action_types", R"({"types":[{"id":"t"}]})",
       "invalid args `types[0].actions` for command `register_action_types`: missing, expected a sequence"},
      {"register_action_types", R"({"types":[{"id":"t","actions":[{"id":"","title":"x"}]}]})",
       "invalid args `types[0].actions[0].id` for command `register_action_types`: invalid value: empty string, "
       "expected a non-empty string"},
      {"register_listener", R"({"event":"notification"})",
       "invalid args `event` for command `register_listener`: unknown event \"notification\", expected "
       "\"actionPerformed\""},
      {"register_listener", "{}",
       "invalid args `event` for command `register_listener`: command register_listener missing required key event"},
      {"create_channel", R"({"channel":{"id":"c"}})",
       "invalid args `channel.name` for command `create_channel`: missing, expected a string"},
      {"create_channel", R"({"channel":{"id":"c","name":"n","importance":5}})",
       "invalid args `channel.importance` for command `create_channel`: invalid value: integer `5`, expected an "
       "integer from 0 to 4"},
      {"create_channel", R"({"channel":{"id":"c","name":"n","lights":1}})",
       "invalid args `channel.lights` for command `create_channel`: invalid type: integer `1`, expected a boolean"},
      // A NUL would cut the text on its way to the server; the icon is only what the
      // service may read: a theme name, an absolute path or a file: URI.
      {"notify", R"({"options":{"title":"a\u0000b"}})",
       "invalid args `options.title` for command `notify`: invalid value: a string with a NUL character at byte 1, "
       "expected a string without NUL characters"},
      {"notify", R"({"options":{"body":"a\u0000b"}})",
       "invalid args `options.body` for command `notify`: invalid value: a string with a NUL character at byte 1, "
       "expected a string without NUL characters"},
      {"show", R"({"options":{"icon":"dialog\u0000x"}})",
       "invalid args `options.icon` for command `show`: invalid value: a string with a NUL character at byte 6, "
       "expected a string without NUL characters"},
      {"notify", R"({"options":{"icon":"http://example.com/i.png"}})",
       "invalid args `options.icon` for command `notify`: invalid value: string \"http://example.com/i.png\", expected "
       "an icon-theme name, an absolute file path or a file: URI"},
      {"notify", R"({"options":{"icon":"../../etc/passwd"}})",
       "invalid args `options.icon` for command `notify`: invalid value: string \"../../etc/passwd\", expected an "
       "icon-theme name, an absolute file path or a file: URI"},
      {"notify", R"({"options":{"icon":"file://host/i.png"}})",
       "invalid args `options.icon` for command `notify`: invalid value: the URI \"file://host/i.png\" names no local "
       "file, expected an icon-theme name, an absolute file path or a file: URI"},
      {"notify", R"({"options":{"icon":"file:i.png"}})",
       "invalid args `options.icon` for command `notify`: invalid value: the URI \"file:i.png\" names no local file, "
       "expected an icon-theme name, an absolute file path or a file: URI"},
      {"register_action_types", R"({"types":[{"id":"t","actions":[{"id":"a","title":"x\u0000"}]}]})",
       "invalid args `types[0].actions[0].title` for command `register_action_types`: invalid value: a string with a "
       "NUL character at byte 1, expected a string without NUL characters"},
      {"delete_channel", R"({"id":3})",
       "invalid args `id` for command `delete_channel`: invalid type: integer `3`, expected a string"},
  };
  // A single harness runs every case, so a refused call that left state behind would show up in
  // the checks after the loop.
  NotificationHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Answer a = h.call(c.command, Json::parse(c.args));
    EXPECT_FALSE(a.ok);
    // The error text is compared whole, including the path to the bad field, such as
    // notifications[0].id.
    EXPECT_EQ(a.value, c.error);
  }
  // Once all the cases have run, no Notify call was made, nothing is active and no channel exists.
  EXPECT_TRUE(h.notify_calls().empty()) << "nothing wrong reaches the server";
  expect_ok(h.call("get_active"), Json::array());
  expect_ok(h.call("list_channels"), Json::array());
}

// Without a daemon, or without a bus, every call that needs the server fails at once
// with a text that says so; nothing hangs.
struct Unreachable {
  // The name labels the case in the trace; arrange prepares the environment between building the
  // harness and making the calls.
  const char* name;
  std::function<void(NotificationHarness&)> arrange;
  // Only this prefix is compared, because the bus-socket case goes on with connection details
  // after it.
  std::string error;
};

TEST(NotificationWithoutServer, EveryServerCallFailsSoonWithAClearText) {
  const Unreachable cases[] = {
      {"no daemon", [](NotificationHarness&) {},
       "no notification service: nothing provides org.freedesktop.Notifications on the session bus"},
      {"no bus socket",
       [](NotificationHarness& h) {
         ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + h.dir() + "/missing").c_str(), 1);
       },
       "no notification service: cannot connect to the session bus: "},
      {"no bus at all",
       [](NotificationHarness&) {
         ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
         ::unsetenv("XDG_RUNTIME_DIR");
       },
       "no notification service: the session bus cannot be found (DBUS_SESSION_BUS_ADDRESS is not set)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh harness on a private bus that has no notification server.
    NotificationHarness h(/*daemon=*/false);
    // The second case points the session bus address at a socket that does not exist in the
    // scratch directory. The third removes both the address and XDG_RUNTIME_DIR.
    c.arrange(h);
    // All four commands need the server, unlike the two checked after the loop.
    for (const char* command : {"notify", "show", "permission_state", "check_permissions"}) {
      SCOPED_TRACE(command);
      const auto start = std::chrono::steady_clock::now();
      Answer a = h.call(command, options({{"title", "t"}}));
      // At once: below the 3 s connect bound, nothing waited for an answer.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
      EXPECT_FALSE(a.ok);
      ASSERT_TRUE(a.value.is_string());
      EXPECT_EQ(a.value.get<std::string>().substr(0, c.error.size()), c.error);
    }
    // With no server, the active list is empty and the permission answer still needs nothing from
    // it.
    expect_ok(h.call("get_active"), Json::array());
    expect_ok(h.call("is_permission_granted"), true);  // needs no server
  }
}

TEST(NotificationWithoutServer, ADaemonThatNeverAnswersFailsAfterTheTimeout) {
  NotificationHarness h;
  // Notify is replaced, keeping its in and out signatures, with a body that sleeps 12 s before
  // answering.
  h.daemon_method_does("Notify", "susssasa{sv}i", "u", "import time\ntime.sleep(12)\nret = 1");
  const auto start = std::chrono::steady_clock::now();
  Answer a = h.call("notify", options({{"title", "t"}}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(a.ok);
  // The plugin stops waiting at its 5 s bound and answers with that text.
  EXPECT_EQ(a.value, "the notification service did not answer within 5 s");
  // Given up at the 5 s bound, long before the daemon's answer at 12 s, with 5 s of room
  // for a loaded machine.
  EXPECT_GT(took, 4s);
  EXPECT_LT(took, 10s);
  // The timed-out notification is not recorded as active.
  expect_ok(h.call("get_active"), Json::array());
}

TEST(NotificationWithoutServer, ADaemonThatStartsLaterIsFound) {
  NotificationHarness h(/*daemon=*/false);
  // With no daemon yet, the first notify fails.
  EXPECT_FALSE(h.call("notify", options({{"title", "t"}})).ok);
  // The daemon is started on the same bus under a new owner.
  h.bus().start_mock({"--template", "notification_daemon"}, "late-daemon");
  h.bus().wait_for_name(NotificationHarness::kServer);
  // Calls work once the name appears, without building a new harness.
  expect_ok(h.call("show", options({{"id", 3}, {"title", "t"}})), 3);
  const PageRef page = h.new_page();
  ASSERT_TRUE(h.call("register_listener", {{"event", "actionPerformed"}}, page).ok);
  ActionListener::listen(h, page, 5);
  // The new mock numbers from 1, so server id 1 is the notification shown with id 3; the earlier
  // failed notify never reached a server.
  h.daemon_emits("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  EXPECT_TRUE(h.run_until([&] { return ActionListener::deliveries(h) == 1; }, 5s)) << "signals of the new owner count";
}

}  // namespace
}  // namespace shell::testing
