#pragma once
// The body type of the messages the layer writes: it sends a Body's bytes as
// one buffer straight from where they lie. An empty body yields no buffer at
// all, so chunked coding ends with the last chunk alone instead of an empty
// chunk followed by the last chunk (two "0" chunks, which would put the next
// reply on a kept-alive connection out of step).

#include <cstdint>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include "shell/http/message.h"

namespace shell::http {

struct WireBody {
  using value_type = Body;

  static std::uint64_t size(const value_type& body) noexcept { return body.size(); }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool is_request, class Fields>
    writer(const boost::beast::http::header<is_request, Fields>&, const value_type& body) : body_(body) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (sent_ || body_.empty()) return boost::none;
      sent_ = true;
      const auto bytes = body_.view();
      return std::pair{const_buffers_type(bytes.data(), bytes.size()), false};
    }

   private:
    const value_type& body_;
    bool sent_ = false;
  };
};

}  // namespace shell::http
