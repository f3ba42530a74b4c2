#pragma once
// A cap on open connections that idle ones cannot use to lock out new
// clients. A connection that waits for a request is idle; at the cap, a new
// connection takes the place of an idle one, which is told to give way:
// first the one that has waited longest for its first request (it has cost
// its client nothing yet), else the kept-alive one idle the longest. Only
// when every connection is busy with a request do listeners stop accepting,
// and they resume once a connection closes or turns idle. Listeners accept
// concurrently, so the count may pass the cap by less than their number.
//
// A connection turns idle and busy once per request without taking the
// lock: its state and idle time are atomics, and only a choice of whom to
// evict, made at the cap, looks through all connections under the lock.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace shell::http {

// What the slots can ask of an idle connection: to close, from any thread.
class Idler {
 public:
  virtual void give_way() = 0;

 protected:
  ~Idler() = default;
};

class ConnectionSlots {
 public:
  // The slots' record of one connection (kept by its Slot).
  struct Entry {
    enum State : int { busy, fresh, kept_alive, evicted };
    std::weak_ptr<Idler> connection;
    std::atomic<int> state{fresh};
    std::atomic<std::int64_t> idle_since{0};  // steady-clock ticks: accepted, or last answered
    std::list<Entry*>::iterator listed_at;    // in all_, under the lock
  };

  // One connection's place; freed when destroyed.
  class Slot {
   public:
    Slot(Slot&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), entry_(std::move(other.entry_)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_) owner_->release(*entry_);
    }

    // Its request has been answered: from now on it counts as idle, in the
    // order in which requests are answered (once its reply is written).
    void answered() { owner_->answered(*entry_); }
    // The connection waits for its next request on a kept-alive connection.
    void idle() { owner_->idle(*entry_); }
    // A request has arrived. False when the connection was told to give way
    // first: it then ends without answering.
    bool busy() { return owner_->busy(*entry_); }

   private:
    friend class ConnectionSlots;
    Slot(ConnectionSlots* owner, std::unique_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
    ConnectionSlots* owner_;
    std::unique_ptr<Entry> entry_;
  };

  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // True when a new connection can be taken, now or by making an idle one
  // give way; otherwise on_room is called (on the thread that makes room)
  // once a connection closes or turns idle.
  bool has_room_or_wait(std::function<void()> on_room);

  // Counts a new connection (fresh, so idle) for as long as the slot lives;
  // at the cap an idle one gives way to it.
  Slot take(std::weak_ptr<Idler> connection);

  // Makes the longest-idle connection give way, to free its descriptor.
  // False when none is idle.
  bool evict_one();

  // Drops waiting callbacks; used when the server stops.
  void clear_waiters();

  std::size_t in_use() const;

 private:
  void answered(Entry& entry);
  void idle(Entry& entry);
  bool busy(Entry& entry);
  void release(Entry& entry);
  std::shared_ptr<Idler> pick_to_evict();  // with the lock held
  bool any_idle() const;                   // with the lock held
  void wake_waiters();

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t in_use_ = 0;   // connections not told to give way
  std::list<Entry*> all_;    // every connection not told to give way
  std::vector<std::function<void()>> waiters_;
  std::atomic<bool> has_waiters_{false};
};

}  // namespace shell::http
