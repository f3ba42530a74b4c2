#pragma once
// One client connection, on the one connection thread that owns it: reads
// a request head, hands the request to the turn that answers requests one at
// a time, writes the reply, then reads the next request or closes. A body is
// read and dropped while its reply is made, until one deadline. Requests that
// the layer answers itself (malformed, over the header limit, an unsupported
// Expect or version) never reach the turn. Whenever it is idle, only drains a
// body or waits for its client to read, it may be told to give way to a new
// connection (see ConnectionSlots).

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
// Beast's parser trips GCC's maybe-uninitialized check on an optional it
// sets before use; seen only with the sanitizers' optimisation flags.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http/read.hpp>
#pragma GCC diagnostic pop

#include "shell/http/connection_slots.h"
#include "shell/http/request_head.h"
#include "shell/http/reply.h"
#include "shell/http/server_state.h"

namespace shell::http {

class Connection final : public Idler, public std::enable_shared_from_this<Connection> {
 public:
  // The socket's executor is its connection thread's event loop.
  Connection(boost::asio::ip::tcp::socket socket, ServerState& state);

  // Takes a slot and starts reading.
  void start();

  // The reply to this connection's request, given on its own thread: the
  // write starts at once.
  void write_reply(Response response);

  // The same from any other thread: returns at once; the write happens on
  // the connection's thread.
  void deliver(Response response);

  // Closes the connection, from any thread.
  void give_way() override;

 private:
  using Clock = std::chrono::steady_clock;
  // What the read deadline currently bounds.
  enum class Reading { head, next_request, body, linger };

  void read_request(bool first);
  void wait_for_request();
  void parse_header();
  bool swap_unsupported_version();
  void on_header(boost::beast::error_code ec);
  void send_continue();
  void answer();
  void start_body();
  void read_body();
  void on_read_error(boost::beast::error_code ec);
  void reply_locally(unsigned status, std::string body = {});
  void write(Response&& response);
  void send();
  std::size_t send_from_file(const SealedFile& file, boost::beast::error_code& ec);
  void on_written();
  void next_or_close();
  void close_gracefully();
  void linger();
  void close_now();

  // A deadline on a timer that is moved only when the deadline comes
  // sooner than it would fire; firing early, it waits on for the deadline.
  struct Deadline {
    explicit Deadline(const boost::asio::any_io_executor& executor) : timer(executor) {}
    boost::asio::steady_timer timer;
    Clock::time_point due = Clock::time_point::max();  // max: none
    bool armed = false;
    unsigned generation = 0;  // of the wait that counts
  };

  void set_read_deadline(Reading what, Clock::duration after);
  void set_write_deadline(Clock::duration after);
  void arm(Deadline& deadline);
  void on_deadline(Deadline& deadline);
  void notify(ServerEvent event) const;

  boost::asio::ip::tcp::socket socket_;
  ServerState& state_;
  std::optional<ConnectionSlots::Slot> slot_;  // taken at start, held for the connection's life
  boost::beast::flat_buffer buffer_;
  RequestHead head_;  // what the present request's head said
  std::optional<RequestParser> parser_;
  std::optional<unsigned> unsupported_version_;  // the real version, once swapped out
  ReplyPlan plan_;

  Deadline read_deadline_;
  Deadline write_deadline_;  // for the progress of a reply
  Reading reading_ = Reading::head;

  bool reply_owed_ = false;  // asked for or being written
  bool body_left_ = false;   // a body is still being read and dropped
  bool write_blocked_ = false;
  bool closed_ = false;
  OutgoingReply out_;
  std::array<boost::asio::const_buffer, 3> pieces_;
  std::size_t next_piece_ = 0;
  std::array<char, 4096> linger_buffer_{};
  std::size_t lingered_ = 0;
};

}  // namespace shell::http
