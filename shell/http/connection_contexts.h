#pragma once
// The connection threads' event loops: one per thread, each with a reactor
// of its own, so that a connection's reads, writes and timers all happen on
// the one thread that owns it and never wake another.

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace shell::http {

struct ConnectionContexts {
  explicit ConnectionContexts(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) contexts.push_back(std::make_unique<boost::asio::io_context>(1));
  }

  // The loop for the next accepted connection, in turn.
  boost::asio::io_context& next() { return *contexts[turn.fetch_add(1, std::memory_order_relaxed) % contexts.size()]; }

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
  std::atomic<std::size_t> turn{0};
};

}  // namespace shell::http
