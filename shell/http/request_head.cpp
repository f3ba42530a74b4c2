/*
 * Fills a RequestHead from Beast's parser callbacks. The request line is copied into the head's
 * strings, values of the four tracked fields are appended to their FieldValues, and every other
 * field is ignored. The head is cleared when the parser is built, and assign copies into capacity
 * that earlier requests have already allocated.
 */
#include "shell/http/request_head.h"

#include <boost/beast/http/error.hpp>

namespace shell::http {

namespace bhttp = boost::beast::http;

// texts_ grows only when count_ reaches its size; otherwise the next slot is reused with its
// capacity, which is why clear() only resets count_.
void FieldValues::add(std::string_view value) {
  if (count_ == texts_.size()) texts_.emplace_back();
  auto& text = texts_[count_++];
  text.assign(value);
  // The views are made again, since adding a text may move the others.
  views_.clear();
  for (std::size_t i = 0; i < count_; ++i) views_.push_back(texts_[i]);
}

void RequestHead::clear() noexcept {
  method = bhttp::verb::unknown;
  method_text.clear();
  target.clear();
  version = 11;
  connection.clear();
  te.clear();
  expect.clear();
  transfer_encoding.clear();
}

void RequestParser::on_request_impl(bhttp::verb method, std::string_view method_text, std::string_view target,
                                    int version, error_code& ec) {
  ec = {};
  head_.method = method;
  head_.method_text.assign(method_text);
  head_.target.assign(target);
  head_.version = static_cast<unsigned>(version);
}

// Setting an error here ends the parse.
void RequestParser::on_response_impl(int, std::string_view, int, error_code& ec) { ec = bhttp::error::bad_version; }

void RequestParser::on_field_impl(bhttp::field name, std::string_view, std::string_view value, error_code& ec) {
  ec = {};
  switch (name) {
    case bhttp::field::connection: return head_.connection.add(value);
    case bhttp::field::te: return head_.te.add(value);
    case bhttp::field::expect: return head_.expect.add(value);
    case bhttp::field::transfer_encoding: return head_.transfer_encoding.add(value);
    // A field received on several lines adds one value per line, for example two Connection lines
    // give two views.
    default: return;
  }
}

}  // namespace shell::http
