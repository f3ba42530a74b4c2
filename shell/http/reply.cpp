#include "shell/http/reply.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <boost/beast/core/string.hpp>

#include "shell/http/http_date.h"

namespace shell::http {
namespace {

namespace http = boost::beast::http;

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_field_value_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

// Headers whose value only the layer knows.
bool is_layer_header(std::string_view name) {
  static constexpr std::array<std::string_view, 5> names{"Server", "Date", "Content-Length",
                                                         "Transfer-Encoding", "Connection"};
  return std::ranges::any_of(names, [&](std::string_view n) { return boost::beast::iequals(n, name); });
}

bool is_sendable_header(const Header& h) {
  return !h.name.empty() && std::ranges::all_of(h.name, [](char c) { return is_token_char(c); }) &&
         !is_layer_header(h.name) &&
         std::ranges::all_of(h.value, [](char c) { return is_field_value_char(c); });
}

}  // namespace

bool is_sendable(const Response& response) {
  return response.status >= 200 && response.status <= 599 && response.status != 204 &&
         response.status != 304 && std::ranges::all_of(response.headers, is_sendable_header);
}

WireReply encode_reply(Response response, const ReplyPlan& plan, std::string_view server_name) {
  if (!is_sendable(response)) response = Response{.status = 500, .headers = {}, .body = {}};

  WireReply reply;
  reply.version(plan.version);
  reply.result(response.status);
  reply.set(http::field::server, server_name);
  reply.set(http::field::date, http_date(std::chrono::system_clock::now()));
  for (const auto& h : response.headers) reply.insert(h.name, h.value);

  const auto size = response.body.size();
  reply.body() = std::move(response.body);
  if (choose_framing(plan.version, plan.transfer, size) == Framing::chunked) {
    reply.chunked(true);
  } else {
    reply.content_length(size);
  }
  if (plan.version >= 11 && !plan.keep_alive) reply.set(http::field::connection, "close");
  if (plan.version <= 10 && plan.keep_alive) reply.set(http::field::connection, "keep-alive");
  return reply;
}

}  // namespace shell::http
