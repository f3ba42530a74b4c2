/*
 * Checks handler responses and encodes them into a head string that is reused, the body, and a
 * fixed tail. encode_reply writes the status line, Server, Date and the reply's own headers. It
 * then adds the framing that choose_framing picks, and a Connection header only when it differs
 * from what the version assumes. For a chunked body the chunk-size line goes at the end of head
 * and the terminator goes in tail, so the body's bytes are written untouched between them.
 */
#include "shell/http/reply.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

#include "shell/http/http_date.h"

namespace shell::http {
namespace {

namespace bhttp = boost::beast::http;

// A header name may hold only letters, digits and this punctuation. A space or a colon, for
// example, makes the header unsendable.
bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Tab, and every byte from 0x20 up except DEL, is allowed. Bytes of 0x80 and above pass, but CR
// and LF do not, so a value cannot start a new header line.
bool is_field_value_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

// Headers whose value only the layer knows.
bool is_layer_header(std::string_view name) {
  // The names are compared case-insensitively, so a handler's "content-length" is refused as well.
  static constexpr std::array<std::string_view, 5> names{"Server", "Date", "Content-Length",
                                                         "Transfer-Encoding", "Connection"};
  return std::ranges::any_of(names, [&](std::string_view n) { return boost::beast::iequals(n, name); });
}

bool is_sendable_header(const Header& h) {
  return !h.name.empty() && std::ranges::all_of(h.name, [](char c) { return is_token_char(c); }) &&
         !is_layer_header(h.name) &&
         std::ranges::all_of(h.value, [](char c) { return is_field_value_char(c); });
}

// 24 bytes is enough for any 64-bit value: at most 20 digits in base 10 and 16 in base 16.
void append_number(std::string& out, std::size_t value, int base) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, base).ptr;
  out.append(digits.data(), end);
}

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

constexpr std::string_view chunk_end = "\r\n0\r\n\r\n";
constexpr std::string_view last_chunk = "0\r\n\r\n";

}  // namespace

std::shared_ptr<const HeaderBlock> HeaderBlock::make(const std::vector<Header>& headers) {
  // A single bad header rejects the whole block, and the caller gets null instead of a partial
  // block.
  if (!std::ranges::all_of(headers, is_sendable_header)) return nullptr;
  std::string text;
  for (const auto& h : headers) append_field(text, h.name, h.value);
  return std::make_shared<const HeaderBlock>(std::move(text));
}

// Statuses below 200 fail the range check; 204 and 304 are excluded by name.
bool is_sendable_status(unsigned status) { return status >= 200 && status <= 599 && status != 204 && status != 304; }

bool is_sendable(const Response& response) {
  return is_sendable_status(response.status) && std::ranges::all_of(response.headers, is_sendable_header);
}

void encode_reply(Response&& response, const ReplyPlan& plan, std::string_view server_name, OutgoingReply& out) {
  // A header block was checked when it was made.
  const bool sendable = response.header_block ? is_sendable_status(response.status) : is_sendable(response);
  // The whole response is replaced, so the handler's headers and body are dropped and an empty 500
  // with "Content-Length: 0" goes out.
  if (!sendable) response = Response{.status = 500, .headers = {}, .body = {}};

  auto& head = out.head;
  head.clear();
  out.tail = {};
  head.append(plan.version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ");
  append_number(head, response.status, 10);
  head.append(" ").append(bhttp::obsolete_reason(bhttp::int_to_status(response.status))).append("\r\n");
  append_field(head, "Server", server_name);
  append_field(head, "Date", http_date_now());
  if (response.header_block) {
    head.append(response.header_block->text());
  } else {
    for (const auto& h : response.headers) append_field(head, h.name, h.value);
  }

  const auto size = response.body.size();
  // The framing header is written even for HEAD, from the full body's size, so the client sees the
  // length a GET would get.
  const bool chunked = choose_framing(plan.version, plan.transfer, size) == Framing::chunked;
  if (chunked) {
    append_field(head, "Transfer-Encoding", "chunked");
  } else {
    head.append("Content-Length: ");
    append_number(head, size, 10);
    head.append("\r\n");
  }
  if (plan.version >= 11 && !plan.keep_alive) append_field(head, "Connection", "close");
  if (plan.version <= 10 && plan.keep_alive) append_field(head, "Connection", "keep-alive");
  head.append("\r\n");
  out.body = Body();
  // For HEAD, head ends at the blank line, and the body and tail stay empty.
  if (plan.head) return;

  // Example: a chunked 300-byte body ends head with "12c\r\n" and gets the tail "\r\n0\r\n\r\n",
  // which closes the chunk and then sends the last chunk. An empty body gets no chunk-size line,
  // because a zero-size chunk would itself be the terminator.
  if (chunked && size > 0) {
    append_number(head, size, 16);
    head.append("\r\n");
    out.tail = chunk_end;
  } else if (chunked) {
    out.tail = last_chunk;
  }
  out.body = std::move(response.body);
}

}  // namespace shell::http
