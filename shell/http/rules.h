#pragma once
// HTTP/1.x rules the server applies to each request, as pure functions over
// the request's header values so they can be tested on their own.

#include <cstddef>
#include <span>
#include <string_view>

namespace shell::http {

// Bodies of this size or more are sent chunked to HTTP/1.1 clients.
inline constexpr std::size_t chunked_threshold = 32768;

// Whether the connection stays open after the reply. It closes when any
// "Connection" value contains "close" or "upgrade" (any case), and for
// HTTP/1.0 (or older) unless one contains "keep-alive".
bool keeps_alive(unsigned version, std::span<const std::string_view> connection_values);

enum class Expectation { none, continue_100, unsupported };

// What the request's "Expect" values ask for: only "100-continue" (any case)
// is supported.
Expectation expectation(std::span<const std::string_view> expect_values);

// The transfer coding a request's "TE" header prefers among those the layer
// knows: "chunked" and "identity". The highest q-value wins, the first listed
// among equals; q=0 means "not acceptable".
enum class TransferPreference { none, chunked, identity };
TransferPreference transfer_preference(std::span<const std::string_view> te_values);

// Whether a request's "Transfer-Encoding" values name exactly one coding,
// "chunked" (any case), without parameters: the one framing the layer reads.
bool is_plain_chunked(std::span<const std::string_view> transfer_encoding_values);

enum class Framing { content_length, chunked };

// How a body of body_size bytes is framed: HTTP/1.0 (or older) always gets
// Content-Length; HTTP/1.1 follows the TE preference, and without one gets
// chunked coding from chunked_threshold bytes on.
Framing choose_framing(unsigned version, TransferPreference preference, std::size_t body_size);

// Whether the text contains the word, compared without regard to ASCII case.
bool contains_ignoring_case(std::string_view text, std::string_view word);

}  // namespace shell::http
