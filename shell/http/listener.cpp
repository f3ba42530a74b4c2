#include "shell/http/listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <boost/asio/post.hpp>

#include "shell/http/connection.h"

namespace shell::http {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Accept errors that say nothing about the listening socket: retried.
enum class AcceptFailure { none, retry_now, retry_later, fatal };

AcceptFailure classify(boost::system::error_code ec) {
  if (!ec) return AcceptFailure::none;
  if (ec.category() != boost::system::system_category()) return AcceptFailure::fatal;
  switch (ec.value()) {
    // Out of descriptors or memory for now; a closing connection frees them.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return AcceptFailure::retry_later;
    // The pending connection failed before it was accepted (accept(2) asks
    // to treat these like EAGAIN).
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EINTR: return AcceptFailure::retry_now;
    default: return AcceptFailure::fatal;
  }
}

constexpr std::chrono::milliseconds retry_delay{100};
// Time for a connection told to give way to close its descriptor.
constexpr std::chrono::milliseconds eviction_delay{2};

// Processes started later (the web view's helpers, a restarted copy of the
// program) must not inherit our sockets and keep the port held after we are
// gone. The listening socket is made close-on-exec from the start; accepted
// ones right after accept, which offers no flag for it here.
boost::system::error_code open_close_on_exec(tcp::acceptor& acceptor, const tcp& protocol) {
  const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) return {errno, boost::system::system_category()};
  boost::system::error_code ec;
  acceptor.assign(protocol, fd, ec);
  if (ec) ::close(fd);
  return ec;
}

void close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

std::expected<std::shared_ptr<Listener>, std::error_code> Listener::open(
    asio::io_context& accept_context, ConnectionContexts& connections, const tcp::endpoint& endpoint,
    ServerState& state) {
  tcp::acceptor acceptor(accept_context);
  auto ec = open_close_on_exec(acceptor, endpoint.protocol());
  if (!ec && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(state.options.backlog, ec);
  if (!ec) acceptor.non_blocking(true, ec);  // accepts are tried first, waited for only when none is pending
  if (ec) return std::unexpected(std::error_code(ec.value(), std::system_category()));
  return std::make_shared<Listener>(std::move(acceptor), connections, state);
}

Listener::Listener(tcp::acceptor acceptor, ConnectionContexts& connections, ServerState& state)
    : acceptor_(std::move(acceptor)),
      retry_timer_(acceptor_.get_executor()),
      connections_(connections),
      state_(state) {}

std::uint16_t Listener::port() const {
  boost::system::error_code ec;
  const auto endpoint = acceptor_.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Listener::start() {
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] { self->accept_next(); });
}

void Listener::close() {
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
    self->retry_timer_.cancel();
  });
}

void Listener::accept_next() {
  if (!acceptor_.is_open()) return;
  try {
    // At the cap with every connection busy, connecting clients wait in the
    // backlog until one closes or turns idle.
    const bool room = state_.slots.has_room_or_wait([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->start();
    });
    if (!room) return;
    // The connection's thread is chosen when it is accepted, so that
    // connections from both listeners take the threads in turn.
    boost::system::error_code ec;
    tcp::socket socket = acceptor_.accept(connections_.current(), ec);
    if (!ec) connections_.pass_turn();
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      acceptor_.async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](boost::system::error_code wait_ec) {
        if (wait_ec) return self->give_up();
        self->accept_next();
      });
      return;
    }
    on_accept(ec, std::move(socket));
  } catch (...) {
    // No memory or descriptors to even start accepting: wait, then try again.
    retry_later();
  }
}

void Listener::on_accept(boost::system::error_code ec, tcp::socket socket) {
  switch (classify(ec)) {
    case AcceptFailure::none:
      serve(std::move(socket));
      return accept_next();
    case AcceptFailure::retry_now: return accept_next();
    case AcceptFailure::retry_later:
      if (state_.options.observer) state_.options.observer(ServerEvent::accept_failed);
      // Out of descriptors: an idle connection gives way, so that a new
      // client is not kept waiting behind idle ones.
      if (state_.slots.evict_one()) return retry_soon();
      return retry_later();
    case AcceptFailure::fatal: return give_up();
  }
}

void Listener::serve(tcp::socket socket) {
  try {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    close_on_exec(socket.native_handle());
    std::make_shared<Connection>(std::move(socket), state_)->start();
  } catch (...) {
    // No memory for this connection: it is closed; the next may fare better.
  }
}

void Listener::retry_later() { retry_after(retry_delay); }

void Listener::retry_soon() { retry_after(eviction_delay); }

void Listener::retry_after(std::chrono::milliseconds delay) {
  try {
    retry_timer_.expires_after(delay);
    retry_timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->accept_next();
    });
  } catch (...) {
    give_up();
  }
}

void Listener::give_up() noexcept {
  // Closed by stop(), or the listening socket itself failed: either way no
  // more requests will come through this server.
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  state_.end_of_requests();
}

}  // namespace shell::http
