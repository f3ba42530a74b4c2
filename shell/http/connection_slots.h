#pragma once
// A cap on open connections that idle or stuck ones cannot use to lock out
// new clients. At the cap, a new connection takes the place of one that is
// told to give way, chosen in this order, the one longest in its state first:
//   1. draining: its reply is given and it only reads a body nobody uses;
//   2. writing: its reply waits for the client to read (oldest progress
//      first), so a client that never reads goes before any that does;
//   3. fresh: has not sent a whole first request head (it has cost its
//      client nothing yet, and a real client sends its head at once);
//   4. kept-alive: waits for its next request after a reply.
// A connection reading a request head or waiting for its reply is busy and
// never gives way. Only when every connection is busy do listeners stop
// accepting, and they resume once a connection closes or stops being busy.
// Listeners accept concurrently, so the count may pass the cap by less than
// their number.
//
// A connection changes state without taking the lock: its state and the
// time it entered it are atomics, and only a choice of whom to evict, made
// at the cap, looks through all connections under the lock.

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
    // Listed in the order in which they give way; busy never does.
    enum State : int { draining, writing, fresh, kept_alive, busy, evicted };
    std::weak_ptr<Idler> connection;
    std::atomic<int> state{fresh};
    // Steady-clock ticks: accepted (fresh), head read (draining), last write
    // progress (writing), or answered (kept-alive).
    std::atomic<std::int64_t> since{0};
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

    // Its request has been answered: once kept alive, it counts as idle in
    // the order in which requests were answered.
    void answered() { owner_->stamp(*entry_); }
    // The connection waits for its next request on a kept-alive connection.
    void idle() { owner_->enter(*entry_, Entry::kept_alive, false); }
    // It reads a body after its reply has been asked for.
    void draining() { owner_->enter(*entry_, Entry::draining, true); }
    // Its reply waits for the client; called again on each bit of progress.
    void writing() { owner_->enter(*entry_, Entry::writing, true); }
    // A request has arrived, or its reply or body is done. False when the
    // connection was told to give way first: it then ends.
    bool busy() { return owner_->busy(*entry_); }

   private:
    friend class ConnectionSlots;
    Slot(ConnectionSlots* owner, std::unique_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
    ConnectionSlots* owner_;
    std::unique_ptr<Entry> entry_;
  };

  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // True when a new connection can be taken, now or by making one give way;
  // otherwise on_room is called (on the thread that makes room) once a
  // connection closes or stops being busy.
  bool has_room_or_wait(std::function<void()> on_room);

  // Counts a new connection (fresh) for as long as the slot lives; at the
  // cap another gives way to it.
  Slot take(std::weak_ptr<Idler> connection);

  // Makes the first connection in the order above give way, to free its
  // descriptor. False when every one is busy.
  bool evict_one();

  // Drops waiting callbacks; used when the server stops.
  void clear_waiters();

  std::size_t in_use() const;

 private:
  void stamp(Entry& entry);
  void enter(Entry& entry, Entry::State state, bool stamp_now);
  bool busy(Entry& entry);
  void release(Entry& entry);
  std::shared_ptr<Idler> pick_to_evict();  // with the lock held
  bool any_evictable() const;              // with the lock held
  void wake_waiters();

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t in_use_ = 0;   // connections not told to give way
  std::list<Entry*> all_;    // every connection not told to give way
  std::vector<std::function<void()>> waiters_;
  std::atomic<bool> has_waiters_{false};
};

}  // namespace shell::http
