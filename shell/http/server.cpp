#include "shell/http/server.h"

#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/system/system_error.hpp>

#include "shell/http/connection.h"
#include "shell/http/connection_contexts.h"
#include "shell/http/listener.h"
#include "shell/http/server_state.h"

namespace shell::http {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

// Binding [::1] fails this way where the machine has no IPv6 loopback.
bool means_no_ipv6_loopback(std::error_code ec) {
  return ec == std::errc::address_not_available || ec == std::errc::address_family_not_supported;
}

// Runs the context until it is stopped. A handler that throws (only
// allocation can fail there) costs that one connection, not the server.
void run_context(asio::io_context& context) {
  while (true) {
    try {
      context.run();
      return;
    } catch (...) {
    }
  }
}

}  // namespace

struct Server::Impl {
  Impl(ServerOptions options, LoopbackHold* hold)
      : state(std::move(options), hold), connections(std::max<std::size_t>(1, state.options.connection_threads)) {}

  ~Impl() {
    state.end_of_requests();
    state.slots.clear_waiters();
    accept_work.reset();
    connection_work.clear();
    accept_context.stop();
    for (auto& context : connections.contexts) context->stop();
    for (auto& t : threads) t.join();
    listeners.clear();
  }

  // Declared in this order so that the accept context (whose pending accepts
  // refer to the connection contexts) goes first, and the shared state last.
  ServerState state;
  ConnectionContexts connections;
  asio::io_context accept_context{1};
  std::vector<WorkGuard> connection_work;
  std::optional<WorkGuard> accept_work{accept_context.get_executor()};
  std::vector<std::shared_ptr<Listener>> listeners;
  std::vector<std::thread> threads;
  std::uint16_t port = 0;
  Ipv6Listen ipv6 = Ipv6Listen::unavailable;
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() = default;

std::expected<std::unique_ptr<Server>, std::error_code> Server::start(ServerOptions options,
                                                                      LoopbackHold* hold) {
  if (hold) hold->set(false);
  auto impl = std::make_unique<Impl>(std::move(options), hold);
  auto& state = impl->state;

  for (auto& context : impl->connections.contexts) impl->connection_work.emplace_back(context->get_executor());
  auto ipv4 = Listener::open(impl->accept_context, impl->connections,
                             tcp::endpoint(asio::ip::address_v4::loopback(), state.options.port), state);
  if (!ipv4) return std::unexpected(ipv4.error());
  impl->port = (*ipv4)->port();
  impl->listeners.push_back(*ipv4);

  // The name "localhost" reaches [::1] too: whoever listens there would serve
  // our clients. Hold it with the same port, or report that someone else does.
  auto ipv6 = Listener::open(impl->accept_context, impl->connections,
                             tcp::endpoint(asio::ip::address_v6::loopback(), impl->port), state);
  if (ipv6) {
    impl->ipv6 = Ipv6Listen::listening;
    impl->listeners.push_back(*ipv6);
  } else {
    impl->ipv6 = means_no_ipv6_loopback(ipv6.error()) ? Ipv6Listen::unavailable : Ipv6Listen::refused;
  }

  try {
    impl->threads.emplace_back([&context = impl->accept_context] { run_context(context); });
    for (auto& context : impl->connections.contexts) {
      // A context makes its reactor (and the descriptors that needs) on
      // first use; have it now, not at the first connection.
      tcp::socket warm_up(*context);
      impl->threads.emplace_back([&context = *context] { run_context(context); });
    }
  } catch (const std::system_error& e) {  // a thread could not start
    return std::unexpected(e.code());
  } catch (const boost::system::system_error& e) {  // no descriptors for the reactor
    return std::unexpected(std::error_code(e.code().value(), std::system_category()));
  }
  for (const auto& listener : impl->listeners) listener->start();
  if (hold) hold->set(impl->ipv6 != Ipv6Listen::refused);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const noexcept { return impl_->port; }

Ipv6Listen Server::ipv6() const noexcept { return impl_->ipv6; }

void Server::run(const Handler& handler) { impl_->state.turn.serve(handler); }

void Server::stop() {
  impl_->state.end_of_requests();
  for (const auto& listener : impl_->listeners) listener->close();
}

}  // namespace shell::http
