// One HTTPS GET over libcurl, as the update check and the staging make it: HTTPS only (redirects
// too), the launcher's user agent, the feed's trust store, and a body handed to a sink that may
// refuse it, which ends the transfer at once.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>

#include "launcher/updates.h"

namespace Updates::detail {

struct RequestResult {
  CURLcode code = CURLE_OK;
  long status = 0;        // the last HTTP status, 0 when none came
  bool refused = false;   // the sink or the limit ended the transfer
  std::string error;      // curl's description of a transport error
};

struct RequestOptions {
  long totalSeconds = 0;  // 0: no bound on the whole transfer
  long idleSeconds = 0;   // give up when nothing arrives for this long; 0: not checked
  int64_t limit = -1;     // refuse a body longer than this; -1: no limit
  std::stop_token stop;
  // Called with the bytes received so far and the expected total (0 when unknown).
  std::function<void(int64_t, int64_t)> progress;
};

// The sink gets each piece of a 200 answer's body; false ends the transfer as refused. The body
// of any other answer is dropped. An error the sink or the progress function throws ends the
// transfer and is thrown by Get.
using BodySink = std::function<bool(std::span<const uint8_t>)>;

RequestResult Get(const std::string& url, const Feed& feed, const RequestOptions& options, const BodySink& sink);

// The transport error of a result, as the error the caller passes on.
[[noreturn]] void ThrowTransportError(const RequestResult& result);

}  // namespace Updates::detail
