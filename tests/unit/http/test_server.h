#pragma once
// A server on a free port whose run() loop lives on a thread of the fixture.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/http/server.h"

namespace shell::http::testing {

class TestServer {
 public:
  explicit TestServer(Handler handler, ServerOptions options = {}, LoopbackHold* hold = nullptr)
      : handler_(std::move(handler)) {
    auto started = Server::start(std::move(options), hold);
    if (!started) return;
    server_ = std::move(*started);
    runner_ = std::thread([this] { server_->run(handler_); });
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer() {
    if (!server_) return;
    server_->stop();
    runner_.join();
  }

  bool started() const { return server_ != nullptr; }
  std::uint16_t port() const { return server_->port(); }
  Server& server() { return *server_; }

 private:
  Handler handler_;
  std::unique_ptr<Server> server_;
  std::thread runner_;
};

// Counts what the server reports it did, so that a test can wait for the
// server's own events instead of guessing how long they take.
class EventLog {
 public:
  // The observer to set in ServerOptions; the log must outlive the server.
  std::function<void(ServerEvent)> observer() {
    return [this](ServerEvent event) {
      std::lock_guard lock(mutex_);
      ++counts_[event];
      changed_.notify_all();
    };
  }

  int count(ServerEvent event) {
    std::lock_guard lock(mutex_);
    return counts_[event];
  }

  // Waits until the event has happened at least `times` times in all. The
  // patience only keeps a faulty server from hanging the test.
  bool wait_for(ServerEvent event, int times, std::chrono::seconds patience = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return counts_[event] >= times; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<ServerEvent, int> counts_;
};

// Options whose observer reports to the log.
inline ServerOptions observed(EventLog& log, ServerOptions options = {}) {
  options.observer = log.observer();
  return options;
}

// Replies by target: "/size/N" gives N bytes, "/missing" a 404, anything else
// echoes "<method> <target>" as text.
Response sample_reply(const Request& request);

}  // namespace shell::http::testing
