#pragma once
// Turns a handler's Response, or a reply the layer makes itself, into the
// bytes written on the wire. Header order: "Server", "Date", the reply's own
// headers in their order, then "Content-Length" or "Transfer-Encoding", and
// last "Connection" when it tells the client something it would not assume
// ("close" on HTTP/1.1, "keep-alive" on HTTP/1.0). A chunked body goes as one
// chunk followed by the last chunk; an empty one as the last chunk alone.

#include <string>
#include <string_view>

#include "shell/http/message.h"
#include "shell/http/rules.h"

namespace shell::http {

// What the request decided about its reply.
struct ReplyPlan {
  unsigned version = 11;  // of the status line: 10 or 11
  bool head = false;      // send the headers alone
  bool keep_alive = true;
  TransferPreference transfer = TransferPreference::none;
};

// A reply ready to write: `head` up to and including the blank line (and,
// for a chunked body, its chunk-size line), then the body's bytes unless
// the request was HEAD, then `tail` (the end of the chunked coding).
struct OutgoingReply {
  std::string head;
  Body body;  // empty for HEAD
  std::string_view tail;
};

// Whether the layer can send the response as it is: a status of 200 to 599
// other than 204 and 304 (whose framing rules the layer does not implement),
// header names that are tokens and not ones the layer sets itself, and header
// values free of control characters.
bool is_sendable(const Response& response);

// The bytes for a response, written into `out` (whose head buffer is reused
// from reply to reply); one that is not sendable becomes an empty 500.
void encode_reply(Response&& response, const ReplyPlan& plan, std::string_view server_name, OutgoingReply& out);

}  // namespace shell::http
