#pragma once
// The one first-in, first-out queue between the connection threads and the
// thread that answers requests.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/http/message.h"

namespace shell::http {

class Connection;

struct QueuedRequest {
  Request request;
  std::shared_ptr<Connection> connection;  // where the reply goes
};

class RequestQueue {
 public:
  // Queues a request; dropped when the queue is closed.
  void push(QueuedRequest item);

  // The oldest request; waits for one. Nothing once the queue is closed.
  std::optional<QueuedRequest> pop();

  // Wakes pop() for good and drops what is queued.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<QueuedRequest> items_;
  bool closed_ = false;
};

}  // namespace shell::http
