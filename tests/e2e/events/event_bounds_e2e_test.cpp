// The bounds of events, tried from a page in the real web view as a hostile page would:
// 10^5 listeners and a payload of a megabyte. The work is counted where the shell hands it
// to the page: the deliveries that reach the page's bridge and the bytes they carry.

#include <gtest/gtest.h>

#include <string>

#include "probe_runner.h"

namespace {

using nlohmann::json;

// These mirror the limits in shell/groups/events.h.
constexpr int kListenerLimit = 10'000;
constexpr int kPayloadLimit = 1024 * 1024;

TEST(EventBounds, ManyListenersAndALargePayloadCostOneDeliveryPerPage) {
  const char* script = R"JS(
    const ipc = window.__WEFT_IPC__;
    const call = (cmd, args) => ipc.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
    // 10^5 listeners, each with a callback of its own that checks what reaches it.
    const asked = 100000, ids = new Map(), heard = new Map();
    let wrong = 0, refused = 0, otherRefusal = null;
    for (let start = 0; start < asked; start += 2000) {
      const batch = [];
      for (let i = start; i < start + 2000; i++) {
        const handler = ipc.transformCallback(e => {
          if (e.event !== 'big' || e.id !== ids.get(handler) || e.payload.length !== 1000000) wrong++;
          heard.set(handler, (heard.get(handler) || 0) + 1);
        });
        batch.push(call('plugin:event|listen', {event: 'big', target: {kind: 'Any'}, handler}).then(r => {
          if ('ok' in r) ids.set(handler, r.ok);
          else if (r.err === 'too many event listeners: a page may have __LIMIT__ at once; unlisten some first') refused++;
          else otherRefusal = r.err;
        }));
      }
      await Promise.all(batch);
    }
    // From here on, every message the shell delivers to this page is counted.
    const deliveries = [];
    document.addEventListener('weft:callback', e => deliveries.push(e.detail.length));
    const payload = 'x'.repeat(1000000);
    const emitted = await call('plugin:event|emit', {event: 'big', payload});
    for (let i = 0; i < 200 && heard.size < ids.size; i++) await new Promise(r => setTimeout(r, 25));
    const afterBig = deliveries.slice();
    // Past the payload limit: refused, and nothing is delivered but the refusal.
    const tooLarge = await call('plugin:event|emit_to', {target: 'main', event: 'big', payload: 'y'.repeat(2000000)});
    await new Promise(r => setTimeout(r, 200));
    return {
      accepted: ids.size, refused, otherRefusal, emitted, wrong,
      heardOnce: [...heard.values()].every(n => n === 1), heardBy: heard.size,
      afterBig, afterRefusal: deliveries.length - afterBig.length, tooLarge,
      still: await call('plugin:app|name'),
    };
  )JS";
  std::string body = script;
  body.replace(body.find("__LIMIT__"), 9, std::to_string(kListenerLimit));
  ProbeRun run = run_probe({{"NERIO_E2E_SCENARIO", "page"}, {"SDL_AUDIODRIVER", "dummy"}}, {}, body);
  auto r = run.result();
  ASSERT_TRUE(r) << run.out << run.err;
  std::printf("%s\n", run.line("RSS_KIB").value_or("").c_str());
  EXPECT_EQ((*r)["otherRefusal"], nullptr);
  // The page may have had listeners of its own before: together they reach the limit.
  const int accepted = (*r)["accepted"];
  EXPECT_GT(accepted, kListenerLimit - 10);
  EXPECT_EQ(accepted + (*r)["refused"].get<int>(), 100000);
  EXPECT_EQ(run.line("LISTENERS"), std::to_string(kListenerLimit));
  EXPECT_EQ((*r)["emitted"], json({{"ok", nullptr}}));
  // Every listener heard the event once, with its own id and the whole payload ...
  EXPECT_EQ((*r)["heardBy"], accepted);
  EXPECT_EQ((*r)["heardOnce"], true);
  EXPECT_EQ((*r)["wrong"], 0);
  // ... from two deliveries: the emit's reply and the event, which carries the payload
  // once and at most 32 bytes per listener (its callback id and its own id).
  const json& big = (*r)["afterBig"];
  ASSERT_EQ(big.size(), 2u) << big;
  const int bytes = big[0].get<int>() + big[1].get<int>();
  EXPECT_GT(bytes, 1000000);
  EXPECT_LE(bytes, 1000000 + 32 * kListenerLimit + 200);
  std::printf("EVENT-WORK deliveries %zu bytes %d listeners %d\n", big.size(), bytes, accepted);
  EXPECT_EQ((*r)["tooLarge"],
            json({{"err", "the payload of event \"big\" is 2000002 bytes as JSON, more than the " +
                              std::to_string(kPayloadLimit) + " an event may carry"}}));
  EXPECT_EQ((*r)["afterRefusal"], 1) << "only the refusal reached the page";
  EXPECT_EQ((*r)["still"], json({{"ok", "Nerio"}}));
}

}  // namespace
