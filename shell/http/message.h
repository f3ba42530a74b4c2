#pragma once
// What the server hands its handler and what the handler gives back.

#include <functional>
#include <string>
#include <vector>

namespace shell::http {

struct Request {
  std::string method;  // as received: "GET", "HEAD", "POST", "BREW", ...
  std::string target;  // the request-target byte for byte: query kept, nothing decoded
  unsigned version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
};

struct Header {
  std::string name;
  std::string value;
};

struct Response {
  unsigned status = 200;        // 200 to 599
  std::vector<Header> headers;  // sent in this order, after "Server" and "Date"
  std::string body;
};

// Called once per request, one request at a time. The layer adds "Server",
// "Date" and the framing headers, and leaves out the body for HEAD, so a
// handler answers every method alike.
using Handler = std::function<Response(const Request&)>;

}  // namespace shell::http
