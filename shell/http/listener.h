#pragma once
// One listening socket and its accept loop, on the accept thread. Each
// accepted connection goes to one connection thread, in turn, and stays
// there for its whole life.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>

#include "shell/http/connection_contexts.h"
#include "shell/http/connection_slots.h"
#include "shell/http/server_state.h"

namespace shell::http {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // A socket bound to the endpoint with address reuse on, listening with the
  // options' backlog; or the error of the step that failed.
  static std::expected<std::shared_ptr<Listener>, std::error_code> open(
      boost::asio::io_context& accept_context, ConnectionContexts& connections,
      const boost::asio::ip::tcp::endpoint& endpoint, ServerState& state);

  Listener(boost::asio::ip::tcp::acceptor acceptor, ConnectionContexts& connections,
           ServerState& state);

  std::uint16_t port() const;

  // Starts the accept loop.
  void start();

  // Stops accepting; thread-safe.
  void close();

 private:
  void accept_next();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  void serve(boost::asio::ip::tcp::socket socket);
  void retry_later();
  void retry_soon();
  void retry_after(std::chrono::milliseconds delay);
  void give_up() noexcept;

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  ConnectionContexts& connections_;
  ServerState& state_;
};

}  // namespace shell::http
