#pragma once
// What the server hands its handler and what the handler gives back.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell::http {

class SealedFile;

// Valid during the handler's call: the texts lie in the connection's own
// buffers, not copied for the handler.
struct Request {
  std::string_view method;  // as received: "GET", "HEAD", "POST", "BREW", ...
  std::string_view target;  // the request-target byte for byte: query kept, nothing decoded
  unsigned version = 11;    // 10 for HTTP/1.0, 11 for HTTP/1.1
};

struct Header {
  std::string name;
  std::string value;
};

// The bytes of a reply: either its own, or bytes shared with others (such as
// a cache of assets) that are written to the socket from where they lie,
// without a copy, and kept alive until the write is done.
class Body {
 public:
  using Shared = std::shared_ptr<const std::string>;

  Body() = default;
  Body(std::string bytes) : bytes_(std::move(bytes)) {}     // NOLINT: a text is a body
  Body(const char* text) : bytes_(std::string(text)) {}     // NOLINT
  Body(Shared shared) : bytes_(std::move(shared)) {}        // NOLINT: nullptr is an empty body
  // Shared bytes and a sealed copy of them, which the layer may send from
  // instead of from memory; the file must hold exactly these bytes.
  Body(Shared shared, std::shared_ptr<const SealedFile> file) : bytes_(std::move(shared)), file_(std::move(file)) {}

  std::string_view view() const noexcept {
    if (const auto* own = std::get_if<std::string>(&bytes_)) return *own;
    const auto& shared = std::get<Shared>(bytes_);
    return shared ? std::string_view(*shared) : std::string_view();
  }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return view().empty(); }
  // Whether the bytes are shared rather than owned.
  bool is_shared() const noexcept { return std::holds_alternative<Shared>(bytes_); }
  // The sealed copy of the bytes, or null.
  const SealedFile* file() const noexcept { return file_.get(); }

  friend bool operator==(const Body& body, std::string_view bytes) noexcept { return body.view() == bytes; }

 private:
  std::variant<std::string, Shared> bytes_;
  std::shared_ptr<const SealedFile> file_;
};

class HeaderBlock;

struct Response {
  unsigned status = 200;        // 200 to 599
  std::vector<Header> headers;  // sent in this order, after "Server" and "Date"
  Body body;
  // The same headers written out once for many replies (see HeaderBlock);
  // when set, `headers` is not used.
  std::shared_ptr<const HeaderBlock> header_block = nullptr;
};

// A reply's own headers as they go on the wire, checked and written once,
// for a handler that sends the same headers again and again.
class HeaderBlock {
 public:
  // Nothing when a header could not be sent (see is_sendable).
  static std::shared_ptr<const HeaderBlock> make(const std::vector<Header>& headers);

  // "Name: value\r\n" for each header, in order.
  std::string_view text() const noexcept { return text_; }

  explicit HeaderBlock(std::string text) : text_(std::move(text)) {}

 private:
  std::string text_;
};

// Called once per request, one request at a time. The layer adds "Server",
// "Date" and the framing headers, and leaves out the body for HEAD, so a
// handler answers every method alike.
using Handler = std::function<Response(const Request&)>;

}  // namespace shell::http
