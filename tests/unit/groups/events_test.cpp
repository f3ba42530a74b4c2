// Event names, targets and the listener table, without a web view.

#include "shell/groups/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace shell {
namespace {

using Kind = EventTarget::Kind;

// Builds a target field by field, for kinds the test reaches without a named factory, such as
// any_label and webview_window.
EventTarget target(Kind kind, const char* label) {
  EventTarget t;
  t.kind = kind;
  t.label = label;
  return t;
}

// The refused names cover empty text, a space, a dot, a non-ASCII letter, a newline, '*', markup
// and a backslash, so only ASCII letters and digits pass besides the four marks.
TEST(EventNames, LettersDigitsAndFourMarksOnly) {
  for (const char* ok : {"weft://focus", "push-token", "a", "A_b:c/d-9"}) EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", " ", "a b", "a.b", "ă", "a\nb", "a*", "<script>", "a\\b"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  // The error text quotes the refused name and then lists the allowed characters.
  EXPECT_EQ(invalid_event_name_text("a.b"), "invalid event name \"a.b\": only letters, digits, '-', '/', ':' and '_' are allowed");
}

// One row of the reach table: the filter a listener was added with, the target an event was sent
// to, and whether that listener hears it.
struct ReachCase {
  EventTarget filter, sent;
  bool reaches;
};

// any on either side always matches. A window and a webview with the same label miss each other.
// any_label and webview_window filters accept both a window and a webview. An any_label event
// reaches window and webview filters alike.
TEST(EventTargets, WhichListenersAnEventReaches) {
  const EventTarget any = EventTarget::any();
  const ReachCase cases[] = {
      {any, any, true},
      {any, EventTarget::window("main"), true},  // a listener for "anywhere" hears targeted events too
      {EventTarget::window("main"), any, true},  // an event for everyone reaches every filter
      {EventTarget::window("main"), EventTarget::window("main"), true},
      {EventTarget::window("main"), EventTarget::window("other"), false},
      {EventTarget::window("main"), EventTarget::webview("main"), false},
      {EventTarget::webview("main"), EventTarget::window("main"), false},
      {EventTarget::webview("main"), EventTarget::webview("main"), true},
      {target(Kind::any_label, "main"), EventTarget::window("main"), true},
      {target(Kind::any_label, "main"), EventTarget::webview("main"), true},
      {EventTarget::window("main"), target(Kind::any_label, "main"), true},
      {EventTarget::webview("main"), target(Kind::any_label, "main"), true},
      {target(Kind::webview_window, "main"), EventTarget::window("main"), true},
      {target(Kind::webview_window, "main"), EventTarget::webview("main"), true},
      {target(Kind::any_label, "main"), target(Kind::any_label, "Main"), false},  // labels compare exactly
  };
  // Kinds are cast to int so the failure message can print them next to the labels.
  for (const auto& c : cases)
    EXPECT_EQ(event_reaches(c.filter, c.sent), c.reaches)
        << static_cast<int>(c.filter.kind) << ":" << c.filter.label << " <- " << static_cast<int>(c.sent.kind) << ":"
        << c.sent.label;
}

// A bare JSON string reads as any_label with that label. An object names its kind in "kind", and
// each kind read here other than Any also takes a string "label".
TEST(EventTargets, ReadFromTheCallsJson) {
  EXPECT_EQ(event_target_from_json(Json("main")).value(), target(Kind::any_label, "main"));
  EXPECT_EQ(event_target_from_json(Json::parse(R"({"kind":"Any"})")).value(), EventTarget::any());
  EXPECT_EQ(event_target_from_json(Json::parse(R"({"kind":"Window","label":"main"})")).value(), EventTarget::window("main"));
  EXPECT_EQ(event_target_from_json(Json::parse(R"({"kind":"Webview","label":"w"})")).value(), EventTarget::webview("w"));
  EXPECT_EQ(event_target_from_json(Json::parse(R"({"kind":"WebviewWindow","label":"w"})")).value(),
            target(Kind::webview_window, "w"));
  // The rows are a value that is neither string nor object, an object without a kind, a Window
  // whose label is missing or not a string (both give one text), and an unknown kind, whose text
  // lists the five accepted.
  const std::pair<const char*, const char*> refused[] = {
      {"5", "invalid type: integer `5`, expected a target"},
      {"{}", "a target needs a kind"},
      {R"({"kind":"Window"})", "a target of kind Window needs a label"},
      {R"({"kind":"Window","label":3})", "a target of kind Window needs a label"},
      {R"({"kind":"Tray","label":"x"})", "unknown target kind \"Tray\", expected Any, AnyLabel, Window, Webview or WebviewWindow"},
  };
  for (const auto& [json, text] : refused) EXPECT_EQ(event_target_from_json(Json::parse(json)).error(), text) << json;
}

// Listeners belong to a PageRef, a webview label with a load number, so load 2 of "main" is a
// different owner from load 1.
TEST(EventListeners, BelongToTheirPageLoad) {
  EventListeners table;
  const PageRef first{"main", 1}, second{"main", 2};
  // add returns either an id or an error text; value() takes the id, and two adds give two
  // different ids.
  auto a = table.add(first, "tick", EventTarget::any(), 11).value();
  auto b = table.add(first, "tick", EventTarget::window("main"), 12).value();
  auto c = table.add(second, "tick", EventTarget::window("other"), 13).value();
  // The tock listener only fills the table; its result is not checked.
  table.add(second, "tock", EventTarget::any(), 14);
  EXPECT_NE(a, b);

  // A window("main") event reaches a (filter any) and b (filter window main) but not c, whose
  // filter names window "other"; hits come back in the order they were added, with handler and id.
  auto hits = table.matching("tick", EventTarget::window("main"));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].handler, 11);
  EXPECT_EQ(hits[1].handler, 12);
  EXPECT_EQ(hits[1].id, b);
  // An event sent to any reaches all three tick listeners whatever their filters, and never the
  // tock one.
  EXPECT_EQ(table.matching("tick", EventTarget::any()).size(), 3u);

  // remove succeeds only when page, event name and id all agree, and reports false for an id
  // already removed.
  EXPECT_FALSE(table.remove(second, "tick", a)) << "a page cannot end another page's listener";
  EXPECT_FALSE(table.remove(first, "tock", a)) << "the event name must match";
  EXPECT_TRUE(table.remove(first, "tick", a));
  EXPECT_FALSE(table.remove(first, "tick", a));

  // drop_page ends every listener of that load: a is already gone, b goes here, and c with the
  // tock listener are the 2 left.
  table.drop_page(first);
  EXPECT_EQ(table.size(), 2u);
  auto left = table.matching("tick", EventTarget::any());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, c);
  EXPECT_EQ(left[0].page, second);
}

TEST(EventListeners, EmittersOnOtherThreadsMeetPagesComingAndGoing) {
  // Emitters look listeners up from worker threads while pages listen and go on the main
  // thread; every lookup sees whole listeners of the event it asked for.
  EventListeners table;
  // bad counts any match that is not page "main" with handler 7, which would show a half-written
  // entry or a tock listener returned for tick.
  std::atomic<bool> stop = false;
  std::atomic<int> bad = 0;
  std::vector<std::thread> emitters;
  for (int t = 0; t < 4; ++t)
    emitters.emplace_back([&] {
      while (!stop)
        for (const auto& m : table.matching("tick", EventTarget::window("main")))
          if (m.page.webview_label != "main" || m.handler != 7) ++bad;
    });
  // Each of 2000 loads adds a tick and a tock listener and drops the page at once, so readers see
  // the table grow and shrink; it must end empty.
  for (std::uint64_t load = 1; load <= 2000; ++load) {
    PageRef page{"main", load};
    table.add(page, "tick", EventTarget::any(), 7);
    table.add(page, "tock", EventTarget::any(), 8);
    table.drop_page(page);
  }
  // stop is set only after the main thread's churn ends, and each emitter is joined before bad is
  // read.
  stop = true;
  for (auto& t : emitters) t.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(table.size(), 0u);
}

TEST(EventListeners, APageHasAtMostTheLimitAndUnlisteningMakesRoom) {
  EventListeners table;
  const PageRef page{"main", 1}, other{"main", 2};
  std::uint64_t first = 0;
  // Fills this load to exactly kMaxListenersPerPage, keeping the first id to remove later.
  for (std::size_t i = 0; i < kMaxListenersPerPage; ++i) {
    auto id = table.add(page, "tick", EventTarget::any(), 1);
    ASSERT_TRUE(id) << i;
    if (i == 0) first = *id;
  }
  // The count is per page load, not per event name, so an add under "tock" is refused too, with a
  // text that names the limit.
  auto refused = table.add(page, "tock", EventTarget::any(), 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many event listeners: a page may have " + std::to_string(kMaxListenersPerPage) +
                                 " at once; unlisten some first");
  // Load 2 of the same label is a different PageRef and keeps its own count.
  EXPECT_TRUE(table.add(other, "tick", EventTarget::any(), 1)) << "another page load has a limit of its own";
  // One removal frees exactly one place: the next add succeeds, the one after is refused, and
  // size_of stays at the limit.
  EXPECT_TRUE(table.remove(page, "tick", first));
  EXPECT_TRUE(table.add(page, "tock", EventTarget::any(), 2)) << "an ended listener makes room";
  EXPECT_FALSE(table.add(page, "tock", EventTarget::any(), 2));
  EXPECT_EQ(table.size_of(page), kMaxListenersPerPage);
  // Dropping the page clears its count along with its listeners.
  table.drop_page(page);
  EXPECT_EQ(table.size_of(page), 0u);
  EXPECT_TRUE(table.add(page, "tick", EventTarget::any(), 1)) << "a page load that went frees its count";
}

// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  // Each search resumes past the end of the last match, so overlaps are not counted: "aaaa" holds
  // "aa" twice, not three times.
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(EventDeliveries, OnePerPageWithThePayloadOnceAndTheListenersInOrder) {
  // Work counted: the deliveries made and the bytes they carry, for a full page of
  // listeners and a payload of a mebibyte.
  EventListeners table;
  const PageRef page{"main", 1}, other{"second", 1};
  // Indexes 7, 1007, 2007, … go to other, so its handlers are 8, 1008, 2008, …; handlers are i +
  // 1, so none is 0.
  for (std::size_t i = 0; i < kMaxListenersPerPage; ++i)
    ASSERT_TRUE(table.add(i % 1000 == 7 ? other : page, "tick", EventTarget::any(), static_cast<std::int64_t>(i + 1)));
  // kMaxEventPayloadBytes - 2 letters plus the two quotes of the JSON string dump to exactly the
  // maximum size.
  const std::string payload = Json(std::string(kMaxEventPayloadBytes - 2, 'p')).dump();
  ASSERT_EQ(payload.size(), kMaxEventPayloadBytes);
  // Every filter is any, so a window("main") event matches every listener of both pages.
  const auto matches = table.matching("tick", EventTarget::window("main"));
  ASSERT_EQ(matches.size(), kMaxListenersPerPage);
  // Matches are grouped by page; here page, whose listener comes first among the matches, comes
  // before other.
  const auto deliveries = event_deliveries(matches, "tick", payload);
  ASSERT_EQ(deliveries.size(), 2u) << "one for each page, not one for each listener";
  EXPECT_EQ(deliveries[0].page, page);
  EXPECT_EQ(deliveries[1].page, other);
  std::size_t bytes = 0;
  for (const auto& d : deliveries) {
    bytes += d.message.size();
    // Each message must hold the payload text once, however many listeners that page has.
    EXPECT_EQ(occurrences(d.message, payload), 1u);
  }
  // The payload once per page, and at most 32 bytes for each listener (two ids).
  EXPECT_LE(bytes, 2 * payload.size() + 32 * kMaxListenersPerPage);
  // The page's bridge reads back every listener of its page, in order.
  const Json message = Json::parse(deliveries[1].message);
  // "listeners" is an array of [handler, listener id] pairs in the order of the matches.
  EXPECT_EQ(message["event"], "tick");
  EXPECT_EQ(message["payload"].get_ref<const std::string&>().size(), kMaxEventPayloadBytes - 2);
  ASSERT_EQ(message["listeners"].size(), kMaxListenersPerPage / 1000);
  for (std::size_t k = 0; k < message["listeners"].size(); ++k) {
    const Json& listener = message["listeners"][k];
    // The k-th listener of other was added at i = 1000k + 7, so its handler is 1000k + 8.
    EXPECT_EQ(listener[0], 1000 * k + 8) << "the callback id";
    std::uint64_t id = 0;
    // Looks up the id that add gave this handler; handlers are unique, so at most one match sets
    // it.
    for (const auto& m : matches)
      if (m.handler == listener[0].get<std::int64_t>()) id = m.id;
    EXPECT_EQ(listener[1], id) << "the listener's own id";
  }
  // page holds every listener that other does not.
  EXPECT_EQ(Json::parse(deliveries[0].message)["listeners"].size(), kMaxListenersPerPage - kMaxListenersPerPage / 1000);
  // No matches give no deliveries at all, not an empty message.
  EXPECT_TRUE(event_deliveries({}, "tick", payload).empty());
}

}  // namespace
}  // namespace shell
