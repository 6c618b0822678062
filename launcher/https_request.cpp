/*
 * Runs one blocking GET: Get sets up a curl handle, and curl calls OnBody and OnProgress while
 * curl_easy_perform runs. Both work on the Transfer on Get's stack, which carries a refusal or a
 * caught exception back to Get. An exception is thrown again there; otherwise the result holds
 * curl's code, the HTTP status and the refusal. An answer such as 404 still ends with CURLE_OK, so
 * a caller has to look at the status too.
 */
#include "launcher/https_request.h"

#include <exception>
#include <memory>
#include <stdexcept>

namespace Updates::detail {

namespace {

constexpr long kMaxRedirects = 5;
constexpr long kConnectSeconds = 15;

// The static runs the global start once, even with several threads calling; a failure is
// remembered and thrown again on later calls.
void InitCurl() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) throw std::runtime_error(std::string("libcurl could not start: ") + curl_easy_strerror(code));
}

struct Transfer {
  const RequestOptions& options;
  const BodySink& sink;
  CURL* curl;
  int64_t received = 0;
  bool refused = false;
  // An error of the sink or the progress function, kept to be thrown once curl has returned:
  // nothing may unwind through curl's own frames.
  std::exception_ptr error;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  // Claiming the whole piece as taken lets curl finish normally, so the caller sees the status and
  // not a write error.
  if (status != 200) return length;
  transfer.received += static_cast<int64_t>(length);
  // Counted before the sink sees the piece: with a limit of 100 and 60 received, a piece of 50
  // makes 110 and is refused whole.
  if (transfer.options.limit >= 0 && transfer.received > transfer.options.limit) {
    transfer.refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    if (transfer.sink(std::span(reinterpret_cast<const uint8_t*>(data), length))) return length;
    transfer.refused = true;
  } catch (...) {
    transfer.error = std::current_exception();
  }
  return CURL_WRITEFUNC_ERROR;
}

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.options.stop.stop_requested()) return 1;
  // Also bounds the body of an answer other than 200, which OnBody drops uncounted.
  if (transfer.options.limit >= 0 && now > transfer.options.limit) {
    transfer.refused = true;
    return 1;
  }
  try {
    if (transfer.options.progress) transfer.options.progress(now, total);
  } catch (...) {
    transfer.error = std::current_exception();
    return 1;
  }
  return 0;
}

}  // namespace

RequestResult Get(const std::string& url, const Feed& feed, const RequestOptions& options, const BodySink& sink) {
  InitCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("libcurl could not make a request");
  Transfer transfer{options, sink, curl.get(), 0, false, nullptr};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // The temporary string may die at once, because curl copies string options.
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!feed.certificateAuthorities.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, feed.certificateAuthorities.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  if (options.totalSeconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, options.totalSeconds);
  if (options.idleSeconds > 0) {
    // Gives up when the speed stays below one byte per second for idleSeconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.idleSeconds);
  }
  // Refuses up front when the server announces too long a body; the callbacks catch one of
  // unannounced length.
  if (options.limit >= 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.limit));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // curl leaves progress calls off by default, and without them a stop request would go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  RequestResult result;
  result.code = curl_easy_perform(c);
  if (transfer.error) std::rethrow_exception(transfer.error);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  result.refused = transfer.refused || result.code == CURLE_FILESIZE_EXCEEDED;
  if (result.code != CURLE_OK) result.error = error[0] != '\0' ? error : curl_easy_strerror(result.code);
  return result;
}

void ThrowTransportError(const RequestResult& result) {
  throw std::runtime_error("La conexión falló: " + result.error);
}

}  // namespace Updates::detail
