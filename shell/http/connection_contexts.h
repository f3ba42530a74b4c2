#pragma once
// The connection threads' event loops: one per thread, each with a reactor
// of its own, so that a connection's reads, writes and timers all happen on
// the one thread that owns it and never wake another.

#include <cstddef>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace shell::http {

struct ConnectionContexts {
  explicit ConnectionContexts(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) contexts.push_back(std::make_unique<boost::asio::io_context>(1));
  }

  // The loop whose turn it is to take the next accepted connection; the
  // turn passes on only when one has been accepted, so that consecutive
  // connections go to different threads. Used on the accept thread only.
  boost::asio::io_context& current() { return *contexts[turn % contexts.size()]; }
  void pass_turn() { ++turn; }

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
  std::size_t turn = 0;
};

}  // namespace shell::http
