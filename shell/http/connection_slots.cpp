#include "shell/http/connection_slots.h"

namespace shell::http {

bool ConnectionSlots::has_room_or_wait(std::function<void()> on_room) {
  std::lock_guard lock(mutex_);
  if (in_use_ < capacity_) return true;
  waiters_.push_back(std::move(on_room));
  return false;
}

ConnectionSlots::Slot ConnectionSlots::take() {
  std::lock_guard lock(mutex_);
  ++in_use_;
  return Slot(this);
}

void ConnectionSlots::release() {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(mutex_);
    --in_use_;
    woken.swap(waiters_);
  }
  // Every waiter tries again; those that find no slot wait anew.
  for (auto& resume : woken) resume();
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
