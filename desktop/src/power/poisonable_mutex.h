#pragma once
// A mutex around a value that is poisoned when a holder ends abnormally: an
// exception that leaves the holder's scope with the lock held marks it, and
// from then on every holder is told so, because the value may be half-changed.

#include <exception>
#include <mutex>

namespace nerio::power {

template <class T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_lock_) owner_.poisoned_ = true;
    }

    bool poisoned() const noexcept { return owner_.poisoned_; }
    T& operator*() noexcept { return owner_.value_; }
    T* operator->() noexcept { return &owner_.value_; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}

    PoisonableMutex& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  constexpr PoisonableMutex() = default;
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Blocks until the lock is free; the guard says whether it is poisoned.
  Guard lock() { return Guard(*this); }

  // For whoever has repaired the value.
  void clear_poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = false;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace nerio::power
