#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace nerio {

inline constexpr const char* POISONED_LOCK = "poisoned lock: another task failed inside";

// A mutex around one value that remembers a holder which ended abnormally.
//
// A holder ends abnormally when an exception escapes it while it holds the lock. The value
// may then be half updated, so the mutex is poisoned for good: every later holder is
// refused with POISONED_LOCK and the value is left as it is. The exception itself does not
// travel on; it becomes the failing holder's error, so nothing is thrown at the caller.
template <typename T>
class PoisonMutex {
 public:
  PoisonMutex() = default;
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Runs fn(value) under the lock. fn returns std::expected<R, std::string>.
  template <typename Fn>
  auto with_lock(Fn&& fn) -> std::invoke_result_t<Fn, T&> {
    using Result = std::invoke_result_t<Fn, T&>;
    std::lock_guard lock(mutex_);
    if (poisoned_) return Result(std::unexpect, POISONED_LOCK);
    try {
      return std::forward<Fn>(fn)(value_);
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

  // A copy of the value and the poison mark, taken under the lock even when poisoned:
  // for diagnostics and tests, never for decisions.
  Snapshot snapshot() const {
    std::lock_guard lock(mutex_);
    return {value_, poisoned_};
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace nerio
