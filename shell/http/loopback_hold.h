#pragma once
// Whether this process's loopback server holds its port on every loopback
// address that the name "localhost" can reach. Code that trusts loopback
// origins asks it, so that pages served by some other program on the same
// port are not trusted.

#include <atomic>

namespace shell::http {

class LoopbackHold {
 public:
  // True while the server listens on 127.0.0.1:<port> and on [::1]:<port>, or
  // on 127.0.0.1 alone when the machine has no IPv6 loopback. Thread-safe.
  bool holds() const noexcept { return held_.load(std::memory_order_acquire); }

  // Set by the server once it listens, cleared when it stops listening.
  void set(bool held) noexcept { held_.store(held, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace shell::http
