#pragma once
// A request parser that keeps only what the layer reads of a request: the
// method, the target, the version and the values of the four header fields
// whose rules it applies. Beast's parser does the framing and checks; this
// keeps no other field and drops the body as it is parsed, and its texts
// live in storage that the connection reuses from request to request, so a
// request costs no allocation once a connection has seen one like it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // see connection.h
#include <boost/beast/http/basic_parser.hpp>
#pragma GCC diagnostic pop

namespace shell::http {

// The values of one header field, in the order received.
class FieldValues {
 public:
  void clear() noexcept {
    count_ = 0;
    views_.clear();
  }
  void add(std::string_view value);
  std::span<const std::string_view> values() const noexcept { return views_; }

 private:
  std::vector<std::string> texts_;  // kept with their capacity between requests
  std::size_t count_ = 0;
  std::vector<std::string_view> views_;
};

// What a request's head said, kept by the connection.
struct RequestHead {
  boost::beast::http::verb method = boost::beast::http::verb::unknown;
  std::string method_text;
  std::string target;
  unsigned version = 11;
  FieldValues connection;
  FieldValues te;
  FieldValues expect;
  FieldValues transfer_encoding;

  void clear() noexcept;
};

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  // Fills the head, which must outlive the parser; clears it first.
  explicit RequestParser(RequestHead& head) : head_(head) { head_.clear(); }

 private:
  using error_code = boost::beast::error_code;
  void on_request_impl(boost::beast::http::verb method, std::string_view method_text, std::string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int, std::string_view, int, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, std::string_view, std::string_view value, error_code& ec) override;
  void on_header_impl(error_code& ec) override { ec = {}; }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code& ec) override { ec = {}; }
  std::size_t on_body_impl(std::string_view body, error_code& ec) override {
    ec = {};
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, std::string_view, error_code& ec) override { ec = {}; }
  std::size_t on_chunk_body_impl(std::uint64_t, std::string_view body, error_code& ec) override {
    ec = {};
    return body.size();
  }
  void on_finish_impl(error_code& ec) override { ec = {}; }

  RequestHead& head_;
};

}  // namespace shell::http
