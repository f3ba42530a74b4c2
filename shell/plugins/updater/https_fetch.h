#pragma once
// HTTPS GET over libcurl for the updater: https only (redirects too), the server's
// certificate checked against the system's store, bounded in time and size.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace shell::updater {

struct FetchLimits {
  std::uint64_t max_bytes = 0;                       // a longer body fails the fetch
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds total_timeout{30};
  std::chrono::seconds stall_timeout{30};            // slower than 1 KiB/s for this long fails
};

// Receives the body of the final response (after redirects).
class FetchSink {
 public:
  virtual ~FetchSink() = default;
  // Once, before the first byte (or at the end of an empty body): the length the
  // server announced, when it did.
  virtual void started(std::optional<std::uint64_t> /*content_length*/) {}
  // Each piece of the body in order; an error stops the transfer and becomes its result.
  virtual std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) = 0;
  // Asked between pieces and while the transfer waits (at least once a second): true
  // stops the transfer, which then fails with "the download was cancelled".
  virtual bool cancelled() const { return false; }
};

// Fetches `url`. The error is a short cause ("the server answered 404", "the connection
// ended after 1000 of 2000 bytes", the sink's own error, ...), without the address.
std::expected<void, std::string> https_get(const std::string& url, const FetchLimits& limits,
                                           const std::string& user_agent, FetchSink& sink);

// The whole body as text.
std::expected<std::string, std::string> https_get_text(const std::string& url, const FetchLimits& limits,
                                                       const std::string& user_agent);

// "1.5 MiB", "256 MiB", "900 bytes": sizes in messages.
std::string size_text(std::uint64_t bytes);

}  // namespace shell::updater
