#include "shell/http/connection.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "shell/http/rules.h"
#include "shell/http/sealed_file.h"

namespace shell::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

// After the last reply on a connection, what the client still sends is read
// and dropped for a moment, so that closing does not reset the connection
// before the client has read that reply.
constexpr std::chrono::milliseconds linger_time{1000};
constexpr std::size_t linger_bytes = 256 * 1024;

// How much an idle connection reads at once when its next request begins.
constexpr std::size_t read_size = 4096;

constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view version_text = "HTTP version not supported\n";

// Where the request line in head ends with a well-formed "HTTP/d.d" other
// than 1.0 and 1.1, the offset of that version and its value.
std::optional<std::pair<std::size_t, unsigned>> find_other_version(std::string_view head) {
  const auto line = head.substr(0, head.find("\r\n"));
  const auto space = line.rfind(' ');
  if (space == std::string_view::npos || line.size() != space + 9) return std::nullopt;
  const auto version = line.substr(space + 1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!version.starts_with("HTTP/") || !digit(version[5]) || version[6] != '.' || !digit(version[7])) {
    return std::nullopt;
  }
  const unsigned value = static_cast<unsigned>(version[5] - '0') * 10 + static_cast<unsigned>(version[7] - '0');
  if (value == 10 || value == 11) return std::nullopt;
  return std::pair{space + 1, value};
}

bool is_parse_error(beast::error_code ec) {
  static const auto& category = bhttp::make_error_code(bhttp::error::bad_target).category();
  return ec.category() == category && ec != bhttp::error::end_of_stream &&
         ec != bhttp::error::partial_message;
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, ServerState& state)
    : socket_(std::move(socket)),
      state_(state),
      buffer_(2 * state.options.header_limit),
      read_deadline_(socket_.get_executor()),
      write_deadline_(socket_.get_executor()) {
  // At its full size from the start: reads then reuse the one allocation
  // instead of growing it step by step, request after request.
  buffer_.reserve(buffer_.max_size());
  // Replies are first written straight away; only a full socket buffer
  // makes the connection wait for the client.
  beast::error_code ignored;
  socket_.non_blocking(true, ignored);
}

void Connection::start() {
  slot_.emplace(state_.slots.take(weak_from_this()));
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->read_request(/*first=*/true); });
}

void Connection::give_way() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->closed_) return;
    self->notify(ServerEvent::gave_way);
    self->close_now();
  });
}

void Connection::notify(ServerEvent event) const {
  if (state_.options.observer) state_.options.observer(event);
}

// A new connection must bring a whole request head within the head timeout.
// A kept-alive one may first wait idle for the keep-alive timeout; from its
// first byte on, the head timeout holds too.
void Connection::read_request(bool first) {
  plan_ = ReplyPlan{};
  unsupported_version_.reset();
  if (first || buffer_.size() > 0) {
    set_read_deadline(Reading::head, state_.options.head_timeout);
    return parse_header();
  }
  slot_->idle();
  notify(ServerEvent::kept_alive);
  set_read_deadline(Reading::next_request, state_.options.keep_alive_timeout);
  wait_for_request();
}

void Connection::wait_for_request() {
  socket_.async_read_some(buffer_.prepare(read_size), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec) return self->close_now();  // closed, reset, timed out or told to give way
    self->buffer_.commit(n);
    self->set_read_deadline(Reading::head, self->state_.options.head_timeout);
    self->parse_header();
  });
}

void Connection::parse_header() {
  parser_.emplace(head_);
  parser_->header_limit(static_cast<std::uint32_t>(state_.options.header_limit));
  // Bodies are dropped as they come, so any length will do. (No limit at all,
  // boost::none, makes this Beast refuse every body with a Content-Length.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  bhttp::async_read_header(socket_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

// The parser knows only HTTP/1.0 and 1.1, but a request naming another
// version is owed a 505 on a connection that stays usable. Its version is
// overwritten with "HTTP/1.1" (same length) in the buffered header so the
// parser can frame the rest of the request, and the real one is kept.
bool Connection::swap_unsupported_version() {
  if (unsupported_version_) return false;
  const auto data = buffer_.data();
  char* const head = static_cast<char*>(data.data());
  const auto found = find_other_version(std::string_view(head, data.size()));
  if (!found) return false;
  std::string_view("HTTP/1.1").copy(head + found->first, 8);
  unsupported_version_ = found->second;
  return true;
}

void Connection::on_header(beast::error_code ec) {
  if (ec == bhttp::error::bad_version && swap_unsupported_version()) return parse_header();
  if (ec) return on_read_error(ec);
  if (!slot_->busy()) return close_now();  // told to give way just now
  read_deadline_.due = Clock::time_point::max();  // until a body or the next request
  const unsigned version = unsupported_version_.value_or(head_.version);
  plan_.version = unsupported_version_ ? 11 : version;
  plan_.head = head_.method == bhttp::verb::head;
  plan_.keep_alive = keeps_alive(version, head_.connection.values());
  plan_.transfer = transfer_preference(head_.te.values());

  if (const auto codings = head_.transfer_encoding.values(); !codings.empty()) {
    // Any coding but a plain "chunked" leaves the body's length unknown;
    // guessing it would let the body pass for the next request.
    if (!is_plain_chunked(codings)) return reply_locally(400);
    // An HTTP/1.0 client may not frame its body this way: answer it, and
    // close rather than trust what follows.
    if (version < 11) plan_.keep_alive = false;
  }
  if (unsupported_version_) return reply_locally(505, std::string(version_text));

  switch (expectation(head_.expect.values())) {
    case Expectation::unsupported: return reply_locally(417);
    case Expectation::continue_100:
      if (version >= 11 && !parser_->is_done() && plan_.keep_alive) return send_continue();
      break;
    case Expectation::none: break;
  }
  answer();
}

void Connection::send_continue() {
  set_write_deadline(state_.options.write_stall_timeout);
  asio::async_write(socket_, asio::buffer(continue_line), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->write_deadline_.due = Clock::time_point::max();
    if (ec) return self->close_now();
    self->answer();
  });
}

// The request is answered at once, whatever body follows: the body is read
// and dropped meanwhile.
void Connection::answer() {
  const Request queued{.method = head_.method_text, .target = head_.target, .version = head_.version};
  start_body();
  reply_owed_ = true;
  notify(ServerEvent::request);
  state_.turn.submit(QueuedRequest{queued, shared_from_this()});
}

// A body that follows a kept-alive request is read and dropped until one
// deadline from now; one that follows a last request is not read at all
// (closing lingers over what comes).
void Connection::start_body() {
  body_left_ = !parser_->is_done() && plan_.keep_alive;
  if (!body_left_) return;
  set_read_deadline(Reading::body, state_.options.body_deadline);
  slot_->draining();
  notify(ServerEvent::draining);
  read_body();
}

void Connection::read_body() {
  if (parser_->is_done()) {
    body_left_ = false;
    read_deadline_.due = Clock::time_point::max();
    if (!slot_->busy()) return close_now();
    return next_or_close();
  }
  bhttp::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    // A body that breaks its framing leaves the request stream unusable;
    // its reply is owed all the same.
    if (ec && !self->closed_ && is_parse_error(ec)) {
      self->body_left_ = false;
      self->plan_.keep_alive = false;
      if (!self->reply_owed_) self->close_now();
      return;
    }
    if (ec) return self->close_now();
    self->read_body();
  });
}

void Connection::on_read_error(beast::error_code ec) {
  if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return reply_locally(431);
  if (is_parse_error(ec)) return reply_locally(400);
  close_now();  // the peer closed, reset or timed out: there is nobody to answer
}

void Connection::reply_locally(unsigned status, std::string body) {
  // Only the unsupported-version reply leaves the connection as the request
  // asked; after any other the request stream cannot be trusted.
  if (status != 505) plan_.keep_alive = false;
  Response response{.status = status, .headers = {}, .body = std::move(body)};
  if (!response.body.empty()) response.headers.push_back({"Content-Type", "text/plain; charset=UTF-8"});
  if (status == 505) start_body();
  reply_owed_ = true;
  write(std::move(response));
}

void Connection::write_reply(Response response) {
  slot_->answered();
  write(std::move(response));
}

void Connection::deliver(Response response) {
  slot_->answered();
  // On this connection's own thread the write starts right here; otherwise
  // it is handed to that thread.
  asio::dispatch(socket_.get_executor(), [self = shared_from_this(), response = std::move(response)]() mutable {
    self->write(std::move(response));
  });
}

void Connection::write(Response&& response) {
  if (closed_) return;
  encode_reply(std::move(response), plan_, state_.options.server_name, out_);
  const auto body = out_.body.view();
  pieces_ = {asio::buffer(out_.head), asio::buffer(body.data(), body.size()), asio::buffer(out_.tail)};
  next_piece_ = 0;
  write_blocked_ = false;
  send();
}

// Writes what the socket takes now; when it takes no more, waits until it
// can take more. Each bit of progress gives the client another write stall
// timeout to read on. A body with a sealed copy goes by sendfile, the head
// before it marked as having more to follow so that both leave together.
void Connection::send() {
  const SealedFile* file = out_.body.file();
  if (file != nullptr && file->size() != out_.body.size()) file = nullptr;  // not a copy of these bytes
  while (next_piece_ < pieces_.size()) {
    beast::error_code ec;
    std::size_t n = 0;
    if (file != nullptr && next_piece_ == 1) {
      n = send_from_file(*file, ec);
    } else if (file != nullptr && next_piece_ == 0) {
      n = socket_.send(std::span(pieces_).first(1), MSG_MORE, ec);
    } else {
      n = socket_.write_some(std::span(pieces_).subspan(next_piece_), ec);
    }
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      slot_->writing();
      if (!write_blocked_) notify(ServerEvent::write_blocked);
      write_blocked_ = true;
      set_write_deadline(state_.options.write_stall_timeout);
      socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](beast::error_code wait_ec) {
        if (wait_ec || self->closed_) return self->close_now();
        self->send();
      });
      return;
    }
    if (ec) return close_now();  // the client has gone; the connection ends here
    std::size_t left = n;
    while (next_piece_ < pieces_.size() && left >= pieces_[next_piece_].size()) left -= pieces_[next_piece_++].size();
    if (next_piece_ < pieces_.size()) pieces_[next_piece_] += left;
  }
  on_written();
}

// Sends what is left of the body from its sealed copy.
std::size_t Connection::send_from_file(const SealedFile& file, beast::error_code& ec) {
  const std::size_t left = pieces_[1].size();
  auto offset = static_cast<off_t>(file.size() - left);
  while (true) {
    const ssize_t n = ::sendfile(socket_.native_handle(), file.fd(), &offset, left);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {  // the file ended early: it cannot finish this body
      ec = asio::error::broken_pipe;
      return 0;
    }
    if (errno == EINTR) continue;
    ec = (errno == EAGAIN || errno == EWOULDBLOCK) ? beast::error_code(asio::error::would_block)
                                                     : beast::error_code(errno, boost::system::system_category());
    return 0;
  }
}

void Connection::on_written() {
  out_.body = Body();  // shared bytes are let go as soon as they are sent
  write_deadline_.due = Clock::time_point::max();
  reply_owed_ = false;
  if (write_blocked_) {
    write_blocked_ = false;
    if (body_left_) {
      slot_->draining();
    } else if (!slot_->busy()) {
      return close_now();  // told to give way while it waited
    }
  }
  next_or_close();
}

// Once the reply is written and the body read, the next request, or the end.
void Connection::next_or_close() {
  if (reply_owed_ || body_left_ || closed_) return;
  if (plan_.keep_alive) return read_request(/*first=*/false);
  close_gracefully();
}

void Connection::close_gracefully() {
  beast::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  set_read_deadline(Reading::linger, linger_time);
  linger();
}

void Connection::linger() {
  socket_.async_read_some(asio::buffer(linger_buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->lingered_ += n;
    if (!ec && self->lingered_ < linger_bytes) return self->linger();
    self->close_now();
  });
}

void Connection::close_now() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  socket_.close(ignored);
  read_deadline_.timer.cancel();
  write_deadline_.timer.cancel();
}

void Connection::set_read_deadline(Reading what, Clock::duration after) {
  reading_ = what;
  read_deadline_.due = Clock::now() + after;
  arm(read_deadline_);
}

void Connection::set_write_deadline(Clock::duration after) {
  write_deadline_.due = Clock::now() + after;
  arm(write_deadline_);
}

void Connection::arm(Deadline& deadline) {
  if (closed_ || (deadline.armed && deadline.timer.expiry() <= deadline.due)) return;
  deadline.timer.expires_at(deadline.due);
  deadline.armed = true;
  const unsigned generation = ++deadline.generation;
  deadline.timer.async_wait([self = shared_from_this(), &deadline, generation](beast::error_code ec) {
    // A wait that was replaced or cancelled counts for nothing.
    if (ec || generation != deadline.generation) return;
    deadline.armed = false;
    self->on_deadline(deadline);
  });
}

void Connection::on_deadline(Deadline& deadline) {
  if (closed_ || deadline.due == Clock::time_point::max()) return;  // nothing to bound now
  if (Clock::now() < deadline.due) return arm(deadline);
  const bool reads = &deadline == &read_deadline_;
  if (reads && reading_ == Reading::body) notify(ServerEvent::body_overdue);
  if (!reads) notify(ServerEvent::stalled);
  close_now();
}

}  // namespace shell::http
