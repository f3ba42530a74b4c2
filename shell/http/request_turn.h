#pragma once
// Requests answered one at a time, in order of arrival, without a thread of
// their own: the connection thread that brings a request while nobody is
// answering answers it at once, and then whatever others queued meanwhile;
// a thread that finds someone answering leaves its request in the queue and
// goes back to its sockets. A reply for the bringing thread's own connection
// is written on the spot; one for another connection is handed to that
// connection's thread.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "shell/http/message.h"

namespace shell::http {

class Connection;

struct QueuedRequest {
  Request request;
  std::shared_ptr<Connection> connection;  // where the reply goes
};

class RequestTurn {
 public:
  // Called on the thread of the request's connection.
  void submit(QueuedRequest item);

  // Answers with the handler from now on (what is queued already, on this
  // thread) and returns once close() has been called and nobody is inside
  // the handler any more.
  void serve(const Handler& handler);

  // No more answers: drops what is queued and lets serve() return.
  void close();

 private:
  void answer_queued(std::unique_lock<std::mutex>& lock, const Connection* own);

  std::mutex mutex_;
  std::condition_variable done_;  // for serve(): closed and nobody answering
  std::deque<QueuedRequest> items_;
  const Handler* handler_ = nullptr;
  bool answering_ = false;
  bool closed_ = false;
};

}  // namespace shell::http
