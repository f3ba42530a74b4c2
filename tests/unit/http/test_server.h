#pragma once
// A server on a free port whose run() loop lives on a thread of the fixture.

#include <memory>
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

// Replies by target: "/size/N" gives N bytes, "/missing" a 404, anything else
// echoes "<method> <target>" as text.
Response sample_reply(const Request& request);

}  // namespace shell::http::testing
