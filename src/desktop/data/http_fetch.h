// One HTTP request through libcurl, run to its end on the calling (worker) thread.
#pragma once

#include "op_result.h"

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::desktop {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  std::optional<long> connect_timeout_ms;  // none: libcurl's own limit
  std::string proxy;                       // proxy address for this request, empty for none
};

struct FetchResponse {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  HeaderList headers;
  std::string body;
};

inline constexpr char FETCH_CANCELED[] = "Request canceled";

// Fails with libcurl's description of what went wrong, or FETCH_CANCELED once `cancelled` is set.
OpResult<FetchResponse> perform_fetch(const FetchRequest& request, const std::atomic<bool>& cancelled);

}  // namespace korvane::desktop
