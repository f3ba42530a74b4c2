/*
 * A mutex-guarded FIFO of queued requests with a condition variable: push wakes one waiting pop,
 * and close wakes them all. After close, pop returns nothing even if items are still queued, and
 * push drops its item.
 */
#include "shell/http/request_queue.h"

namespace shell::http {

void RequestQueue::push(QueuedRequest item) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // item (and its connection) is released outside the lock
    items_.push_back(std::move(item));
  }
  ready_.notify_one();
}

std::optional<QueuedRequest> RequestQueue::pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !items_.empty(); });
  if (closed_) return std::nullopt;
  auto item = std::move(items_.front());
  items_.pop_front();
  return item;
}

void RequestQueue::close() {
  std::deque<QueuedRequest> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Swapped items are destroyed when close returns, outside the lock.
    dropped.swap(items_);
  }
  ready_.notify_all();
}

}  // namespace shell::http
