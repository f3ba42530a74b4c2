#include "shell/http/connection_slots.h"

namespace shell::http {

using State = ConnectionSlots::Entry::State;

bool ConnectionSlots::has_room_or_wait(std::function<void()> on_room) {
  std::lock_guard lock(mutex_);
  if (in_use_ < capacity_ || !fresh_.empty() || !kept_alive_.empty()) return true;
  waiters_.push_back(std::move(on_room));
  return false;
}

ConnectionSlots::Slot ConnectionSlots::take(std::weak_ptr<Idler> connection) {
  auto entry = std::make_unique<Entry>();
  entry->connection = std::move(connection);
  std::shared_ptr<Idler> evicted;
  {
    std::lock_guard lock(mutex_);
    if (in_use_ >= capacity_) evicted = pick_to_evict();
    ++in_use_;
    entry->state = State::fresh;
    entry->idle_at = fresh_.insert(fresh_.end(), entry.get());
  }
  if (evicted) evicted->give_way();
  return Slot(this, std::move(entry));
}

bool ConnectionSlots::evict_one() {
  std::shared_ptr<Idler> evicted;
  {
    std::lock_guard lock(mutex_);
    evicted = pick_to_evict();
  }
  if (!evicted) return false;
  evicted->give_way();
  return true;
}

std::shared_ptr<Idler> ConnectionSlots::pick_to_evict() {
  for (auto* list : {&fresh_, &kept_alive_}) {
    while (!list->empty()) {
      Entry& entry = *list->front();
      unlist(entry);
      entry.state = State::evicted;
      --in_use_;
      // A connection already on its way out frees its place all the same.
      if (auto connection = entry.connection.lock()) return connection;
    }
  }
  return nullptr;
}

void ConnectionSlots::idle(Entry& entry) {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(mutex_);
    if (entry.state == State::evicted) return;
    unlist(entry);
    entry.state = State::kept_alive;
    entry.idle_at = kept_alive_.insert(kept_alive_.end(), &entry);
    woken = take_waiters();
  }
  for (auto& resume : woken) resume();
}

bool ConnectionSlots::busy(Entry& entry) {
  std::lock_guard lock(mutex_);
  if (entry.state == State::evicted) return false;
  unlist(entry);
  entry.state = State::busy;
  return true;
}

void ConnectionSlots::release(Entry& entry) {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(mutex_);
    if (entry.state == State::evicted) return;  // its place was given away already
    unlist(entry);
    --in_use_;
    woken = take_waiters();
  }
  // Every waiter tries again; those that find no room wait anew.
  for (auto& resume : woken) resume();
}

void ConnectionSlots::unlist(Entry& entry) {
  if (entry.state == State::fresh) fresh_.erase(entry.idle_at);
  if (entry.state == State::kept_alive) kept_alive_.erase(entry.idle_at);
}

std::vector<std::function<void()>> ConnectionSlots::take_waiters() {
  std::vector<std::function<void()>> woken;
  woken.swap(waiters_);
  return woken;
}

void ConnectionSlots::clear_waiters() {
  std::vector<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(waiters_);
}

std::size_t ConnectionSlots::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

}  // namespace shell::http
