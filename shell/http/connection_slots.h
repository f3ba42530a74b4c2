#pragma once
// A cap on open connections. Each listener asks for room before it accepts;
// when there is none it leaves a callback that runs once a connection closes.
// Listeners accept concurrently, so the count may pass the cap by one less
// than the number of listeners.

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace shell::http {

class ConnectionSlots {
 public:
  // Frees its slot when destroyed.
  class Slot {
   public:
    Slot(Slot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_) owner_->release();
    }

   private:
    friend class ConnectionSlots;
    explicit Slot(ConnectionSlots* owner) : owner_(owner) {}
    ConnectionSlots* owner_;
  };

  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // True when there is room for one more connection; otherwise on_room is
  // called (on the releasing thread) once a connection has closed.
  bool has_room_or_wait(std::function<void()> on_room);

  // Counts an accepted connection for as long as the slot lives.
  Slot take();

  // Drops waiting callbacks; used when the server stops.
  void clear_waiters();

  std::size_t in_use() const;

 private:
  void release();

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t in_use_ = 0;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace shell::http
