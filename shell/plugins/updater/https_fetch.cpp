/*
 * Runs one HTTPS GET through the libcurl functions that curl_api supplies and streams the response
 * body into a FetchSink. https_get sets the transfer's options and points both the write and the
 * progress callbacks at a Transfer on its own stack. The Transfer counts the bytes received,
 * enforces max_bytes, tells the sink once that the body has started and keeps the sink's error.
 * When easy_perform fails, failure_text turns the libcurl code and that kept state into a short
 * cause. https_get_text gathers the body into a string, and size_text formats the byte counts used
 * in these messages.
 */
#include "shell/plugins/updater/https_fetch.h"

#include "shell/plugins/updater/curl_api.h"

#include <cstdio>
#include <memory>

namespace shell::updater {
namespace {

// State shared by on_body, on_progress and failure_text for one transfer; it lives on https_get's
// stack only while easy_perform runs, and each callback reaches it through its user pointer.
struct Transfer {
  const CurlApi& api;
  FetchSink& sink;
  std::uint64_t max_bytes;
  std::uint64_t received = 0;
  bool started = false;
  CURL* curl = nullptr;
  std::string sink_error;  // why the write callback stopped the transfer

  // Idempotent through `started`, so the first body piece and the call after a successful transfer
  // never both notify the sink.
  void start() {
    if (started) return;
    started = true;
    // libcurl leaves -1 when the server announced no length, which becomes nullopt for the sink.
    curl_off_t length = -1;
    api.easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    sink.started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
};

// libcurl always passes an element size of 1, so the third argument is the byte count of this
// piece.
std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->start();
  if (t->sink.cancelled()) return CURL_WRITEFUNC_ERROR;
  // Checked before counting, so a piece that would cross the limit is refused whole. For example,
  // with a 1 MiB limit (1048576), 1048000 bytes received and a 1000-byte piece, 1049000 exceeds
  // the limit and the transfer stops.
  if (t->received + size > t->max_bytes) {
    t->sink_error = "it is larger than the " + size_text(t->max_bytes) + " limit";
    return CURL_WRITEFUNC_ERROR;
  }
  t->received += size;
  auto written = t->sink.write(std::span(reinterpret_cast<const std::uint8_t*>(data), size));
  // The sink's own message is kept so that failure_text can report it in place of libcurl's
  // generic write error.
  if (!written) {
    t->sink_error = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

// Also called while nothing arrives, so a stalled transfer notices a cancellation too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->sink.cancelled() ? 1 : 0;
}

// Cancellation is checked first because both callbacks stop a cancelled transfer with exactly the
// codes it tests. Otherwise a known code gets its own sentence, and any other code uses libcurl's
// error buffer, or easy_strerror when that buffer is empty.
std::string failure_text(CURLcode code, CURL* curl, const Transfer& t, const char* detail) {
  const CurlApi& api = t.api;
  long status = 0;
  curl_off_t length = -1;
  if (t.sink.cancelled() && (code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK))
    return "the download was cancelled";
  switch (code) {
    case CURLE_WRITE_ERROR:
      // An empty sink_error means the write stopped for no recorded reason, so the case falls
      // through to the generic text.
      if (!t.sink_error.empty()) return t.sink_error;
      break;
    case CURLE_HTTP_RETURNED_ERROR:
      api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      return "the server answered " + std::to_string(status);
    case CURLE_FILESIZE_EXCEEDED:
      return "it is larger than the " + size_text(t.max_bytes) + " limit";
    case CURLE_PARTIAL_FILE:
      api.easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length >= 0)
        return "the connection ended after " + std::to_string(t.received) + " of " + std::to_string(length) + " bytes";
      return "the connection ended after " + std::to_string(t.received) + " bytes";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "the server redirected to an address that is not https";
    case CURLE_TOO_MANY_REDIRECTS:
      return "the server redirected too many times";
    case CURLE_PEER_FAILED_VERIFICATION:
      return std::string("the server's certificate is not trusted") + (*detail ? std::string(" (") + detail + ")" : "");
    case CURLE_OPERATION_TIMEDOUT:
      return "the server did not answer in time";
    default:
      break;
  }
  return *detail ? std::string(detail) : std::string(api.easy_strerror(code));
}

}  // namespace

// Whole mebibytes print without a decimal and other sizes with one decimal: 268435456 gives "256
// MiB", 1572864 gives "1.5 MiB", 1536 gives "1.5 KiB" and 900 gives "900 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024, mib = 1024 * 1024;
  char text[64];
  if (bytes >= mib && bytes % mib == 0)
    std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes / mib));
  else if (bytes >= mib)
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / mib);
  else if (bytes >= kib)
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / kib);
  else
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  return text;
}

std::expected<void, std::string> https_get(const std::string& url, const FetchLimits& limits,
                                           const std::string& user_agent, FetchSink& sink) {
  auto loaded = curl_api();
  if (!loaded) return std::unexpected("the HTTPS client could not start: " + loaded.error());
  const CurlApi& api = **loaded;
  // The handle is owned with easy_cleanup as its deleter, so every early return frees it.
  std::unique_ptr<CURL, decltype(api.easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) return std::unexpected("the HTTPS client could not start");
  Transfer transfer{.api = api,
                    .sink = sink, .max_bytes = limits.max_bytes, .curl = curl.get(), .sink_error = {}};
  // libcurl writes its failure text here; it starts empty so that failure_text can tell when none
  // was written.
  char detail[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  // https only, for the address and for every redirect; the certificate and host name are
  // checked against the system's certificate store (libcurl's defaults, stated here).
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // The limits are in seconds and libcurl takes milliseconds, so 15 s becomes 15000.
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count() * 1000));
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count() * 1000));
  // A transfer slower than 1024 bytes per second for stall_timeout seconds is aborted, and
  // failure_text reports that as a timeout.
  api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
  // Lets libcurl refuse a body over the limit with CURLE_FILESIZE_EXCEEDED, while on_body applies
  // the same limit to the bytes as they arrive.
  api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // An HTTP status of 400 or above fails with CURLE_HTTP_RETURNED_ERROR, so an error page never
  // reaches the sink.
  api.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no alarm signals for timeouts
  api.easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Progress reporting must be switched on, or libcurl never calls on_progress.
  api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  api.easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  CURLcode code = api.easy_perform(c);
  if (code != CURLE_OK) return std::unexpected(failure_text(code, c, transfer, detail));
  transfer.start();  // an empty body calls no write callback
  return {};
}

// The local sink keeps the default started and cancelled, so the text transfer cannot be cancelled
// and is bounded only by `limits`.
std::expected<std::string, std::string> https_get_text(const std::string& url, const FetchLimits& limits,
                                                       const std::string& user_agent) {
  struct TextSink : FetchSink {
    std::string text;
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
      text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return {};
    }
  } sink;
  auto fetched = https_get(url, limits, user_agent, sink);
  if (!fetched) return std::unexpected(fetched.error());
  return std::move(sink.text);
}

}  // namespace shell::updater
