#include "shell/http/connection.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "shell/http/rules.h"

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

template <class Fields>
std::vector<std::string_view> values_of(const Fields& fields, bhttp::field name) {
  std::vector<std::string_view> values;
  for (auto [it, end] = fields.equal_range(name); it != end; ++it) values.push_back(it->value());
  return values;
}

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
    : stream_(std::move(socket)), state_(state), buffer_(2 * state.options.header_limit) {
  // At its full size from the start: reads then reuse the one allocation
  // instead of growing it step by step, request after request.
  buffer_.reserve(buffer_.max_size());
}

void Connection::start() {
  slot_.emplace(state_.slots.take(weak_from_this()));
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_request(/*first=*/true); });
}

void Connection::give_way() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] { self->stream_.close(); });
}

// A new connection must bring a whole request head within the head timeout.
// A kept-alive one may first wait idle for the keep-alive timeout; from its
// first byte on, the head timeout holds too.
void Connection::read_request(bool first) {
  plan_ = ReplyPlan{};
  unsupported_version_.reset();
  if (first || buffer_.size() > 0) {
    stream_.expires_after(state_.options.head_timeout);
    return parse_header();
  }
  slot_->idle();
  wait_for_request();
}

void Connection::wait_for_request() {
  stream_.expires_after(state_.options.keep_alive_timeout);
  stream_.async_read_some(buffer_.prepare(read_size), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec) return;  // closed, reset, timed out or told to give way: nobody to answer
    self->buffer_.commit(n);
    self->stream_.expires_after(self->state_.options.head_timeout);
    self->parse_header();
  });
}

void Connection::parse_header() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(state_.options.header_limit));
  // Bodies are dropped as they come, so any length will do. (No limit at all,
  // boost::none, makes this Beast refuse every body with a Content-Length.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  bhttp::async_read_header(stream_, buffer_, *parser_,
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
  if (!slot_->busy()) return;  // told to give way just now: closing
  const auto& request = parser_->get();
  const unsigned version = unsupported_version_.value_or(request.version());
  plan_.version = unsupported_version_ ? 11 : version;
  plan_.head = request.method() == bhttp::verb::head;
  plan_.keep_alive = keeps_alive(version, values_of(request, bhttp::field::connection));
  plan_.transfer = transfer_preference(values_of(request, bhttp::field::te));

  // A transfer coding other than a final "chunked" leaves the body's length
  // unknown; guessing it would let the body pass for the next request.
  if (request.count(bhttp::field::transfer_encoding) > 0 && !parser_->chunked()) {
    return reply_locally(400);
  }
  // An unsupported version is answered once its body is read, so the
  // connection stays usable.
  if (unsupported_version_) return read_body();

  switch (expectation(values_of(request, bhttp::field::expect))) {
    case Expectation::unsupported: return reply_locally(417);
    case Expectation::continue_100:
      if (version >= 11 && !parser_->is_done()) return send_continue();
      break;
    case Expectation::none: break;
  }
  read_body();
}

void Connection::send_continue() {
  stream_.expires_after(state_.options.write_timeout);
  asio::async_write(stream_, asio::buffer(continue_line),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (!ec) self->read_body();
                    });
}

// The body is read piece by piece and dropped; it may pause for at most the
// body timeout between pieces, however long it is in all.
void Connection::read_body() {
  if (parser_->is_done()) return on_request({});
  stream_.expires_after(state_.options.body_timeout);
  bhttp::async_read_some(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
}

void Connection::on_body(beast::error_code ec) {
  if (ec) return on_read_error(ec);
  read_body();
}

void Connection::on_request(beast::error_code ec) {
  if (ec) return on_read_error(ec);
  if (unsupported_version_) return reply_locally(505, std::string(version_text));
  const auto& request = parser_->get();
  Request queued{.method = std::string(request.method_string()),
                 .target = std::string(request.target()),
                 .version = request.version()};
  parser_.reset();
  state_.turn.submit(QueuedRequest{std::move(queued), shared_from_this()});
}

void Connection::on_read_error(beast::error_code ec) {
  if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return reply_locally(431);
  if (is_parse_error(ec)) return reply_locally(400);
  // The peer closed, reset or timed out: there is nobody to answer.
}

void Connection::reply_locally(unsigned status, std::string body) {
  // Only the unsupported-version reply leaves the connection as the request
  // asked; after any other the request stream cannot be trusted.
  if (status != 505) plan_.keep_alive = false;
  Response response{.status = status, .headers = {}, .body = std::move(body)};
  if (!response.body.empty()) response.headers.push_back({"Content-Type", "text/plain; charset=UTF-8"});
  write(encode_reply(std::move(response), plan_, state_.options.server_name));
}

void Connection::write_reply(Response response) {
  slot_->answered();
  write(encode_reply(std::move(response), plan_, state_.options.server_name));
}

void Connection::deliver(Response response) {
  slot_->answered();
  auto reply = encode_reply(std::move(response), plan_, state_.options.server_name);
  // On a connection thread, with this connection's strand free, the write
  // starts right here; otherwise it is queued on the strand.
  asio::dispatch(stream_.get_executor(), [self = shared_from_this(), reply = std::move(reply)]() mutable {
    self->write(std::move(reply));
  });
}

void Connection::write(WireReply reply) {
  reply_.emplace(std::move(reply));
  serializer_.emplace(*reply_);
  stream_.expires_after(state_.options.write_timeout);
  auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); };
  if (plan_.head) {
    bhttp::async_write_header(stream_, *serializer_, std::move(done));
  } else {
    bhttp::async_write(stream_, *serializer_, std::move(done));
  }
}

void Connection::on_written(beast::error_code ec) {
  serializer_.reset();
  reply_.reset();
  if (ec) return;  // the client has gone; the connection ends here
  if (plan_.keep_alive) return read_request(/*first=*/false);
  close_gracefully();
}

void Connection::close_gracefully() {
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  stream_.expires_after(linger_time);
  drain();
}

void Connection::drain() {
  stream_.async_read_some(asio::buffer(drain_buffer_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            self->drained_ += n;
                            if (!ec && self->drained_ < linger_bytes) self->drain();
                          });
}

}  // namespace shell::http
