#pragma once
// One client connection on its own strand of the connection threads: reads a
// request head (reading and dropping any body as it streams in), hands the
// request to the turn that answers requests one at a time, writes the reply,
// then reads the next request or closes. Requests that the layer answers
// itself (malformed, over the header limit, an unsupported Expect or version)
// never reach the turn. While it waits for a request it is idle and may be
// told to give way to a new connection.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>

#include "shell/http/connection_slots.h"
#include "shell/http/discard_body.h"
#include "shell/http/reply.h"
#include "shell/http/server_state.h"

namespace shell::http {

class Connection final : public Idler, public std::enable_shared_from_this<Connection> {
 public:
  // The socket must run on a strand of its own.
  Connection(boost::asio::ip::tcp::socket socket, ServerState& state);

  // Takes a slot and starts reading.
  void start();

  // The reply to this connection's request, given on its own strand: the
  // write starts at once.
  void write_reply(Response response);

  // The same from any other thread: returns at once; the write happens on
  // the strand (on this thread when the strand is free).
  void deliver(Response response);

  // Closes the connection, from any thread (it is idle: see ConnectionSlots).
  void give_way() override;

 private:
  void read_request(bool first);
  void wait_for_request();
  void parse_header();
  bool swap_unsupported_version();
  void on_header(boost::beast::error_code ec);
  void send_continue();
  void read_body();
  void on_body(boost::beast::error_code ec);
  void on_request(boost::beast::error_code ec);
  void on_read_error(boost::beast::error_code ec);
  void reply_locally(unsigned status, std::string body = {});
  void write(WireReply reply);
  void on_written(boost::beast::error_code ec);
  void close_gracefully();
  void drain();

  boost::beast::tcp_stream stream_;
  ServerState& state_;
  std::optional<ConnectionSlots::Slot> slot_;  // taken at start, held for the connection's life
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<DiscardBody>> parser_;
  std::optional<unsigned> unsupported_version_;  // the real version, once swapped out
  ReplyPlan plan_;
  std::optional<WireReply> reply_;
  std::optional<boost::beast::http::response_serializer<WireBody>> serializer_;
  std::array<char, 4096> drain_buffer_{};
  std::size_t drained_ = 0;
};

}  // namespace shell::http
