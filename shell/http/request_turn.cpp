#include "shell/http/request_turn.h"

#include "shell/http/connection.h"

namespace shell::http {
namespace {

Response answer(const Handler& handler, const Request& request) {
  try {
    return handler(request);
  } catch (...) {
    return Response{.status = 500, .headers = {}, .body = {}};
  }
}

}  // namespace

void RequestTurn::submit(QueuedRequest item) {
  const Connection* own = item.connection.get();
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();  // the item (and its connection) go outside the lock
    return;
  }
  items_.push_back(std::move(item));
  if (answering_ || handler_ == nullptr) return;
  answer_queued(lock, own);
}

void RequestTurn::serve(const Handler& handler) {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  handler_ = &handler;
  if (!answering_ && !items_.empty()) answer_queued(lock, nullptr);
  done_.wait(lock, [this] { return closed_ && !answering_; });
  handler_ = nullptr;
}

void RequestTurn::close() {
  std::deque<QueuedRequest> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
  }
  done_.notify_all();
}

void RequestTurn::answer_queued(std::unique_lock<std::mutex>& lock, const Connection* own) {
  answering_ = true;
  const Handler& handler = *handler_;  // serve() keeps it until answering_ is false
  while (!items_.empty() && !closed_) {
    auto item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    try {
      auto response = answer(handler, item.request);
      if (item.connection.get() == own) {
        item.connection->write_reply(std::move(response));
      } else {
        item.connection->deliver(std::move(response));
      }
    } catch (...) {
      // No memory for the reply: this connection is dropped, the rest go on.
    }
    item = {};  // its connection may end here, outside the lock
    lock.lock();
  }
  answering_ = false;
  if (closed_) done_.notify_all();
}

}  // namespace shell::http
