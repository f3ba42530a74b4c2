/*
 * Keeps the connection cap: take counts each connection and evicts one at the cap, and each Slot
 * moves its Entry between states by compare-exchange and calls release when destroyed. The mutex
 * guards the list, the count and the waiter callbacks, and give_way and the callbacks run after it
 * is dropped. Waiters parked by has_room_or_wait wake when a place is freed or a connection turns
 * idle.
 */
#include "shell/http/connection_slots.h"

#include <limits>

namespace shell::http {
namespace {

std::int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

bool ConnectionSlots::has_room_or_wait(std::function<void()> on_room) {
  std::lock_guard lock(mutex_);
  // A connection that could be evicted counts as room too. Release changes the count under this
  // same lock, so it cannot slip between this check and the push.
  if (in_use_ < capacity_ || any_evictable()) return true;
  waiters_.push_back(std::move(on_room));
  has_waiters_ = true;
  return false;
}

ConnectionSlots::Slot ConnectionSlots::take(std::weak_ptr<Idler> connection) {
  auto entry = std::make_unique<Entry>();
  entry->connection = std::move(connection);
  entry->since = now_ticks();
  std::shared_ptr<Idler> evicted;
  {
    std::lock_guard lock(mutex_);
    // When nobody is evictable because listeners raced past has_room_or_wait, in_use_ simply goes
    // over capacity_.
    if (in_use_ >= capacity_) evicted = pick_to_evict();
    ++in_use_;
    entry->listed_at = all_.insert(all_.end(), entry.get());
  }
  // Called once the lock is released.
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

bool ConnectionSlots::any_evictable() const {
  for (const Entry* entry : all_) {
    if (entry->state.load(std::memory_order_relaxed) != Entry::busy) return true;
  }
  return false;
}

std::shared_ptr<Idler> ConnectionSlots::pick_to_evict() {
  while (true) {
    Entry* chosen = nullptr;
    int chosen_state = Entry::busy;
    std::int64_t chosen_since = std::numeric_limits<std::int64_t>::max();
    for (Entry* entry : all_) {
      const int state = entry->state.load(std::memory_order_acquire);
      if (state == Entry::busy) continue;
      const auto since = entry->since.load(std::memory_order_relaxed);
      // By state in the order of the enumeration; the oldest within each.
      const bool better = chosen == nullptr || state < chosen_state || (state == chosen_state && since < chosen_since);
      if (better) {
        chosen = entry;
        chosen_state = state;
        chosen_since = since;
      }
    }
    if (chosen == nullptr) return nullptr;
    // It may have turned busy meanwhile; then look again.
    int expected = chosen_state;
    // The entry is evicted only if it is still in the state the scan saw.
    if (!chosen->state.compare_exchange_strong(expected, Entry::evicted, std::memory_order_acq_rel)) continue;
    all_.erase(chosen->listed_at);
    --in_use_;
    // A connection already on its way out frees its place all the same.
    if (auto connection = chosen->connection.lock()) return connection;
  }
}

void ConnectionSlots::stamp(Entry& entry) { entry.since.store(now_ticks(), std::memory_order_relaxed); }

void ConnectionSlots::enter(Entry& entry, Entry::State state, bool stamp_now) {
  if (stamp_now) stamp(entry);
  int current = entry.state.load(std::memory_order_acquire);
  // Evicted is final, and re-entering the same state only refreshes since, as each writing() call
  // does. Waiters wake only on a real change.
  while (current != Entry::evicted && current != state) {
    if (entry.state.compare_exchange_weak(current, state, std::memory_order_acq_rel)) {
      if (has_waiters_.load(std::memory_order_acquire)) wake_waiters();
      return;
    }
  }
}

bool ConnectionSlots::busy(Entry& entry) {
  int state = entry.state.load(std::memory_order_acquire);
  // This returns false once the entry is evicted: its place is gone and the caller must close.
  while (state != Entry::evicted) {
    if (entry.state.compare_exchange_weak(state, Entry::busy, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void ConnectionSlots::release(Entry& entry) {
  {
    std::lock_guard lock(mutex_);
    if (entry.state.load(std::memory_order_acquire) == Entry::evicted) return;  // its place is given away
    // Marked under the lock, so that no eviction picks it from now on.
    entry.state.store(Entry::evicted, std::memory_order_release);
    all_.erase(entry.listed_at);
    --in_use_;
  }
  // This sits outside the block because wake_waiters takes the same mutex.
  wake_waiters();
}

void ConnectionSlots::wake_waiters() {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(mutex_);
    // The callbacks run after the lock drops, since each may call has_room_or_wait, which locks it
    // again.
    woken.swap(waiters_);
    has_waiters_ = false;
  }
  // Every waiter tries again; those that find no room wait anew.
  for (auto& resume : woken) resume();
}

void ConnectionSlots::clear_waiters() {
  std::vector<std::function<void()>> dropped;
  // dropped outlives the lock guard, so the callbacks are destroyed after unlocking.
  std::lock_guard lock(mutex_);
  dropped.swap(waiters_);
  has_waiters_ = false;
}

std::size_t ConnectionSlots::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

}  // namespace shell::http
