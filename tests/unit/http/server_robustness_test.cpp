// Clients that misbehave must cost only their own connection: others are
// still served, and the handler is only ever called one request at a time.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/http/test_server.h"
#include "tests/unit/http/wire_client.h"

namespace shell::http::testing {
namespace {

// A client that is served normally: proof that the server still works.
void expect_served(std::uint16_t port, const std::string& target = "/check") {
  auto c = WireClient::connect(port);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send(request("GET", target)));
  const auto reply = c->read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "GET " + target);
}

TEST(HttpRobustness, PeerVanishingMidReply) {
  // No SIGPIPE handling is installed here: the layer must not raise it.
  TestServer server(sample_reply);
  ASSERT_TRUE(server.started());
  for (int round = 0; round < 5; ++round) {
    auto c = WireClient::connect(server.port());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->send(request("GET", "/size/4000000") + request("GET", "/size/4000000")));
    ASSERT_TRUE(c->read_exactly(1000));
    if (round % 2) c->reset(); else c.reset();
    expect_served(server.port());
  }
}

TEST(HttpRobustness, PeerClosingBeforeItsReply) {
  TestServer server(sample_reply);
  ASSERT_TRUE(server.started());
  for (int i = 0; i < 10; ++i) {
    auto c = WireClient::connect(server.port());
    ASSERT_TRUE(c->send(request("GET", "/size/100000")));
    c->reset();
  }
  expect_served(server.port());
}

TEST(HttpRobustness, SlowSenderDoesNotBlockOthers) {
  TestServer server(sample_reply);
  ASSERT_TRUE(server.started());
  // Half a request line, half a header, half a body: each stays open.
  auto line = WireClient::connect(server.port());
  ASSERT_TRUE(line->send("GET /slo"));
  auto header = WireClient::connect(server.port());
  ASSERT_TRUE(header->send("GET /slow HTTP/1.1\r\nHost: local"));
  auto body = WireClient::connect(server.port());
  ASSERT_TRUE(body->send(request("POST", "/slow", "HTTP/1.1", "Content-Length: 100\r\n") + "abc"));
  for (int i = 0; i < 5; ++i) expect_served(server.port(), "/other" + std::to_string(i));
  // The slow ones are answered once they finish.
  ASSERT_TRUE(line->send("w HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(line->read_reply()->body, "GET /slow");
}

TEST(HttpRobustness, ReaderThatNeverReadsDoesNotBlockOthers) {
  TestServer server(sample_reply);
  ASSERT_TRUE(server.started());
  // Far more reply bytes than the socket buffers hold, never read.
  auto stuck = WireClient::connect(server.port());
  std::string batch;
  for (int i = 0; i < 30; ++i) batch += request("GET", "/size/1000000");
  ASSERT_TRUE(stuck->send(batch));
  for (int i = 0; i < 10; ++i) expect_served(server.port(), "/other" + std::to_string(i));
}

TEST(HttpRobustness, IdleAndUnfinishedConnectionsTimeOut) {
  ServerOptions options;
  options.head_timeout = std::chrono::milliseconds(200);
  options.keep_alive_timeout = std::chrono::milliseconds(200);
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  auto idle = WireClient::connect(server.port());
  auto partial = WireClient::connect(server.port());
  ASSERT_TRUE(partial->send("GET / HTTP/1.1\r\nHost: x"));
  auto after_reply = WireClient::connect(server.port());
  ASSERT_TRUE(after_reply->send(request("GET", "/done")));
  EXPECT_EQ(after_reply->read_reply()->body, "GET /done");
  // Closed without a reply.
  EXPECT_TRUE(idle->closed_by_server());
  EXPECT_TRUE(partial->closed_by_server());
  EXPECT_TRUE(after_reply->closed_by_server());
}

// A new connection has the head timeout for its whole head; a kept-alive one
// may idle for the keep-alive timeout, and then has the head timeout again
// once its next head has begun.
TEST(HttpRobustness, KeptAliveConnectionsMayIdleLongerThanNewOnes) {
  ServerOptions options;
  options.head_timeout = std::chrono::milliseconds(300);
  options.keep_alive_timeout = std::chrono::milliseconds(20'000);
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  auto fresh = WireClient::connect(server.port());
  auto kept = WireClient::connect(server.port());
  ASSERT_TRUE(kept->send(request("GET", "/first")));
  EXPECT_EQ(kept->read_reply()->body, "GET /first");
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_TRUE(fresh->closed_by_server());
  ASSERT_TRUE(kept->send(request("GET", "/after-a-pause")));
  EXPECT_EQ(kept->read_reply()->body, "GET /after-a-pause");
  ASSERT_TRUE(kept->send("GET /slow HTTP/1.1\r\n"));
  EXPECT_TRUE(kept->closed_by_server());
}

bool served(WireClient& c, const std::string& target) {
  if (!c.send(request("GET", target))) return false;
  const auto reply = c.read_reply();
  return reply && reply->body == "GET " + target;
}

TEST(HttpRobustness, AtTheCapAnIdleConnectionGivesWay) {
  EventLog log;
  ServerOptions options = observed(log);
  options.max_connections = 2;
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  // Two kept-alive connections, both idle: a third takes the place of the
  // one idle the longest.
  auto first = WireClient::connect(server.port());
  auto second = WireClient::connect(server.port());
  ASSERT_TRUE(served(*first, "/1") && served(*second, "/2"));
  // A connection turns idle once the server has seen its reply written,
  // which may come a moment after the client has read it.
  ASSERT_TRUE(log.wait_for(ServerEvent::kept_alive, 2));
  auto third = WireClient::connect(server.port());
  EXPECT_TRUE(served(*third, "/3"));
  EXPECT_TRUE(first->closed_by_server());
  EXPECT_TRUE(served(*second, "/2-again"));
  EXPECT_EQ(log.count(ServerEvent::gave_way), 1);
}

// A client that sends a head with a huge length and then drips its body is
// answered at once, and its connection ends at one deadline from the head
// that the dripping never pushes back.
TEST(HttpRobustness, ASlowBodyEndsAtOneDeadline) {
  EventLog log;
  ServerOptions options = observed(log);
  options.body_deadline = std::chrono::milliseconds(300);
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  auto dripping = WireClient::connect(server.port());
  ASSERT_TRUE(dripping->send(request("POST", "/drip", "HTTP/1.1", "Content-Length: 1000000000\r\n")));
  const auto reply = dripping->read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "POST /drip");
  // A byte every 50 ms, far more often than the deadline: a deadline renewed
  // by each byte would never pass, and the loop would end without it.
  for (int i = 0; i < 600 && log.count(ServerEvent::body_overdue) == 0; ++i) {
    dripping->send("b");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(log.count(ServerEvent::body_overdue), 1);
  EXPECT_TRUE(dripping->closed_by_server());
  expect_served(server.port());
}

// A client that asks for more than the socket buffers hold and never reads
// loses its connection once its reply has made no progress for the write
// stall timeout; one that reads slowly but steadily keeps it.
TEST(HttpRobustness, AReplyWithoutProgressEndsItsConnection) {
  EventLog log;
  ServerOptions options = observed(log);
  options.write_stall_timeout = std::chrono::milliseconds(300);
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  auto stuck = WireClient::connect(server.port());
  std::string batch;
  for (int i = 0; i < 30; ++i) batch += request("GET", "/size/1000000");
  ASSERT_TRUE(stuck->send(batch));
  ASSERT_TRUE(log.wait_for(ServerEvent::stalled, 1));
  EXPECT_EQ(log.count(ServerEvent::stalled), 1);
  expect_served(server.port());
}

// At the cap a new connection takes the place of one that only drains a
// body, then of one whose client does not read its replies, before any
// kept-alive connection that reads them.
TEST(HttpRobustness, AtTheCapDrainingAndStalledConnectionsGiveWayFirst) {
  EventLog log;
  ServerOptions options = observed(log);
  options.max_connections = 3;
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  auto kept = WireClient::connect(server.port());
  ASSERT_TRUE(served(*kept, "/kept"));
  ASSERT_TRUE(log.wait_for(ServerEvent::kept_alive, 1));
  auto draining = WireClient::connect(server.port());
  ASSERT_TRUE(draining->send(request("POST", "/body", "HTTP/1.1", "Content-Length: 1000000000\r\n")));
  ASSERT_TRUE(draining->read_reply());
  ASSERT_TRUE(log.wait_for(ServerEvent::draining, 1));
  auto stalled = WireClient::connect(server.port());
  std::string batch;
  for (int i = 0; i < 30; ++i) batch += request("GET", "/size/1000000");
  ASSERT_TRUE(stalled->send(batch));
  ASSERT_TRUE(log.wait_for(ServerEvent::write_blocked, 1));

  auto newcomer = WireClient::connect(server.port());
  ASSERT_TRUE(served(*newcomer, "/new"));
  EXPECT_TRUE(draining->closed_by_server());
  ASSERT_TRUE(log.wait_for(ServerEvent::kept_alive, 2));  // the newcomer's
  auto second = WireClient::connect(server.port());
  ASSERT_TRUE(served(*second, "/second"));
  EXPECT_EQ(log.count(ServerEvent::gave_way), 2);
  EXPECT_TRUE(served(*kept, "/kept-again"));
  EXPECT_TRUE(served(*newcomer, "/new-again"));
}

TEST(HttpRobustness, AtTheCapASilentConnectionGivesWayBeforeAKeptAliveOne) {
  ServerOptions options;
  options.max_connections = 2;
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  auto kept = WireClient::connect(server.port());
  ASSERT_TRUE(kept->send(request("GET", "/kept")));
  ASSERT_TRUE(kept->read_reply());
  // Idle for less time than the kept-alive one, but it never sent anything.
  auto silent = WireClient::connect(server.port());
  ASSERT_TRUE(silent);
  auto newcomer = WireClient::connect(server.port());
  ASSERT_TRUE(newcomer->send(request("GET", "/new")));
  EXPECT_EQ(newcomer->read_reply()->body, "GET /new");
  EXPECT_TRUE(silent->closed_by_server());
  ASSERT_TRUE(kept->send(request("GET", "/kept-again")));
  EXPECT_EQ(kept->read_reply()->body, "GET /kept-again");
}

TEST(HttpRobustness, AtTheCapWithEveryConnectionBusyNewOnesWait) {
  std::mutex gate;
  std::unique_lock closed_gate(gate);
  std::atomic<bool> holding{false};
  EventLog log;
  ServerOptions options = observed(log);
  options.max_connections = 2;
  TestServer server(
      [&](const Request& r) {
        if (r.target == "/held") {
          holding = true;
          std::lock_guard wait(gate);
        }
        return sample_reply(r);
      },
      options);
  ASSERT_TRUE(server.started());
  auto held = WireClient::connect(server.port());
  auto queued = WireClient::connect(server.port());
  ASSERT_TRUE(held->send(request("GET", "/held")));
  ASSERT_TRUE(queued->send(request("GET", "/queued")));
  while (!holding) std::this_thread::yield();
  // The queued request's head has been read: both connections are busy.
  ASSERT_TRUE(log.wait_for(ServerEvent::request, 2));
  // Both are busy with a request: the third is accepted by the kernel and
  // waits in the backlog until one is done.
  auto third = WireClient::connect(server.port());
  ASSERT_TRUE(third);
  ASSERT_TRUE(third->send(request("GET", "/3")));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  closed_gate.unlock();
  for (auto* c : {&held, &queued, &third}) {
    const auto reply = (*c)->read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status(), 200u);
  }
}

// Far more idle, slow-header, slow-body and never-reading connections than
// the cap: a normal client, on new connections and on a kept-alive one, is
// served within its own timeout, while they are open and after they go.
TEST(HttpRobustness, ACrowdOfIdleAndSlowConnectionsLocksNobodyOut) {
  ServerOptions options;
  options.max_connections = 64;
  // Nothing of the crowd times out while the normal client is served: it
  // must get in because the crowd gives way, not because it times out. The
  // client's patience is far below these, and generous for a loaded machine.
  options.head_timeout = std::chrono::seconds(120);
  options.body_deadline = std::chrono::seconds(120);
  options.write_stall_timeout = std::chrono::seconds(120);
  TestServer server(sample_reply, options);
  ASSERT_TRUE(server.started());
  const auto port = server.port();
  constexpr auto patience = std::chrono::seconds(20);

  std::vector<WireClient> idle, slow, slow_body, never_reading;
  for (int i = 0; i < 200; ++i) idle.push_back(std::move(*WireClient::connect(port)));
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::move(*WireClient::connect(port)));
    slow.back().send("GET /slow HTTP/1.1\r\nX-Slow: ");
  }
  for (int i = 0; i < 100; ++i) {
    slow_body.push_back(std::move(*WireClient::connect(port)));
    slow_body.back().send(request("POST", "/slow-body", "HTTP/1.1", "Content-Length: 1000000000\r\n"));
  }
  std::string greedy;
  for (int i = 0; i < 20; ++i) greedy += request("GET", "/size/1000000");
  for (int i = 0; i < 30; ++i) {
    never_reading.push_back(std::move(*WireClient::connect(port)));
    never_reading.back().send(greedy);
  }
  std::atomic<bool> stop{false};
  std::thread drip([&] {  // one header byte at a time from every slow client
    while (!stop) {
      for (auto& c : slow) c.send("a");
      for (auto& c : slow_body) c.send("b");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  const auto normal_client = [&](const std::string& round) {
    auto kept = WireClient::connect(port);
    ASSERT_TRUE(kept);
    kept->set_timeout(patience);
    for (int i = 0; i < 10; ++i) {
      const auto target = "/" + round + "/" + std::to_string(i);
      auto fresh = WireClient::connect(port);
      ASSERT_TRUE(fresh);
      fresh->set_timeout(patience);
      ASSERT_TRUE(fresh->send(request("GET", target)));
      const auto reply = fresh->read_reply();
      ASSERT_TRUE(reply) << target;
      EXPECT_EQ(reply->body, "GET " + target);
      ASSERT_TRUE(kept->send(request("GET", target + "/kept")));
      const auto again = kept->read_reply();
      ASSERT_TRUE(again) << target;
      EXPECT_EQ(again->body, "GET " + target + "/kept");
    }
  };
  normal_client("during");
  stop = true;
  drip.join();
  idle.clear();
  slow.clear();
  slow_body.clear();
  for (auto& c : never_reading) c.reset();
  never_reading.clear();
  normal_client("after");
}

TEST(HttpRobustness, ManyClientsAtOnceOneRequestAtATime) {
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  std::atomic<int> calls{0};
  TestServer server([&](const Request& r) {
    const int now = ++active;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    ++calls;
    auto reply = sample_reply(r);
    --active;
    return reply;
  });
  ASSERT_TRUE(server.started());
  constexpr int clients = 40;
  constexpr int per_client = 10;
  std::vector<WireClient> open;
  for (int i = 0; i < clients; ++i) open.push_back(std::move(*WireClient::connect(server.port())));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      auto& c = open[static_cast<std::size_t>(i)];
      for (int k = 0; k < per_client; ++k) {
        const auto target = "/c" + std::to_string(i) + "/" + std::to_string(k);
        if (!c.send(request("GET", target))) return;
        const auto reply = c.read_reply();
        if (reply && reply->body == "GET " + target) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), clients * per_client);
  EXPECT_EQ(calls.load(), clients * per_client);
  EXPECT_EQ(most.load(), 1);
}

// Restores the descriptor limit however the test ends.
class DescriptorLimit {
 public:
  DescriptorLimit() { getrlimit(RLIMIT_NOFILE, &saved_); }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  // Lowers the soft limit to the lowest free descriptor: nothing new can open.
  bool exhaust() {
    const int probe = ::dup(0);
    if (probe < 0) return false;
    ::close(probe);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(probe);
    return setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }

 private:
  rlimit saved_{};
};

TEST(HttpRobustness, RunningOutOfDescriptorsPausesAccepting) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own memory checks open pipes, so they report false
  // errors while no descriptor is left.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  EventLog log;
  TestServer server(sample_reply, observed(log));
  ASSERT_TRUE(server.started());
  auto waiting = WireClient::prepare();
  ASSERT_TRUE(waiting);
  {
    DescriptorLimit limit;
    ASSERT_TRUE(limit.exhaust());
    // The kernel completes the connection; the server's accept fails (EMFILE).
    ASSERT_TRUE(waiting->connect_to(server.port()));
    ASSERT_TRUE(waiting->send(request("GET", "/waited")));
    ASSERT_TRUE(log.wait_for(ServerEvent::accept_failed, 1));
  }
  // With descriptors back the server accepts it: it kept listening.
  const auto reply = waiting->read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "GET /waited");
  expect_served(server.port());
}

TEST(HttpRobustness, StopEndsRun) {
  auto server = Server::start({});
  ASSERT_TRUE(server);
  std::thread runner([&] { (*server)->run(sample_reply); });
  expect_served((*server)->port());
  (*server)->stop();
  runner.join();
  (*server)->stop();  // twice is fine
}

}  // namespace
}  // namespace shell::http::testing
