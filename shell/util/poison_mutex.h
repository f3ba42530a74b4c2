#pragma once
// A mutex around one value that remembers a holder which ended abnormally.
//
// A holder ends abnormally when an exception leaves it while it holds the
// lock. The value may then be half changed, so the mutex is poisoned: every
// later holder is told so, and only whoever has repaired the value may clear
// the mark. The mutex itself never refuses the lock; what a poisoned holder
// does (fail with its own text, repair, read for diagnostics) is its choice.
//
// Two ways to hold it:
//  - lock() gives a Guard. The guard says whether the mutex is poisoned and
//    poisons it when it is destroyed while an exception unwinds through it.
//  - with_lock(refusal, fn) runs fn(value) only if the mutex is not poisoned,
//    and turns an exception from fn into fn's error, so nothing is thrown at
//    the caller.
//
// The default constructor is constexpr when T's is, so a mutex at namespace
// scope can be constinit.

#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace shell {

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // More exceptions in flight than when the lock was taken means one is
    // leaving the holder's scope right now.
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_lock_) owner_.poisoned_ = true;
    }

    bool poisoned() const noexcept { return owner_.poisoned_; }
    T& operator*() noexcept { return owner_.value_; }
    T* operator->() noexcept { return &owner_.value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}

    PoisonMutex& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  constexpr PoisonMutex() = default;
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Blocks until the lock is free; the guard says whether it is poisoned.
  Guard lock() { return Guard(*this); }

  // Runs fn(value) under the lock; fn returns std::expected<R, std::string>.
  // When the mutex is poisoned, fn does not run and the result is the error
  // `refusal`. An exception from fn poisons the mutex and becomes the error
  // "failed while holding the lock: <what()>". An error fn returns is an
  // ordinary result and does not poison.
  template <class Fn>
  auto with_lock(std::string_view refusal, Fn&& fn) -> std::invoke_result_t<Fn, T&> {
    using Result = std::invoke_result_t<Fn, T&>;
    static_assert(std::is_same_v<typename Result::error_type, std::string>,
                  "fn must return std::expected<R, std::string>");
    Guard guard = lock();
    if (guard.poisoned()) return Result(std::unexpect, refusal);
    // The exception is caught inside the guard's scope, so the guard does not
    // see it unwind; the mark is set here instead.
    try {
      return std::forward<Fn>(fn)(*guard);
    } catch (const std::exception& e) {
      poisoned_ = true;
      return Result(std::unexpect, std::string("failed while holding the lock: ") + e.what());
    } catch (...) {
      poisoned_ = true;
      return Result(std::unexpect, "failed while holding the lock");
    }
  }

  struct Snapshot {
    T value;
    bool poisoned;
  };

  // A copy of the value and the poison mark, taken under the lock even when
  // poisoned: for diagnostics and tests, never for decisions.
  Snapshot snapshot() const {
    std::lock_guard lock(mutex_);
    return {value_, poisoned_};
  }

  // For whoever has repaired the value.
  void clear_poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = false;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace shell
