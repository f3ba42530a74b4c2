#pragma once
// Turns a handler's Response, or a reply the layer makes itself, into the
// message written on the wire. Header order: "Server", "Date", the reply's
// own headers in their order, then "Content-Length" or "Transfer-Encoding",
// and last "Connection" when it tells the client something it would not
// assume ("close" on HTTP/1.1, "keep-alive" on HTTP/1.0).

#include <string_view>

#include <boost/beast/http/message.hpp>

#include "shell/http/message.h"
#include "shell/http/rules.h"
#include "shell/http/wire_body.h"

namespace shell::http {

// The body is written from where the Response keeps it: no copy.
using WireReply = boost::beast::http::response<WireBody>;

// What the request decided about its reply.
struct ReplyPlan {
  unsigned version = 11;  // of the status line: 10 or 11
  bool head = false;      // send the headers alone
  bool keep_alive = true;
  TransferPreference transfer = TransferPreference::none;
};

// Whether the layer can send the response as it is: a status of 200 to 599
// other than 204 and 304 (whose framing rules the layer does not implement),
// header names that are tokens and not ones the layer sets itself, and header
// values free of control characters.
bool is_sendable(const Response& response);

// The message for a response; one that is not sendable becomes an empty 500.
WireReply encode_reply(Response response, const ReplyPlan& plan, std::string_view server_name);

}  // namespace shell::http
