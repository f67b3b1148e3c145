// The core's one HTTP client: a single request over libcurl, one easy handle
// per call. Every peer of ours (cloud server, AI providers, object storage)
// goes through here so that TLS checks, deadlines, cancellation and the
// response size cap are the same everywhere.
//
//   net::Request req{.method = "POST", .url = base + "/api/rpc", .body = json};
//   req.headers = {{"Content-Type", "application/json"}};
//   req.timeout = std::chrono::seconds(5);      // capped by ctx's deadline
//   req.maxResponseBytes = 64 * 1024;
//   auto rsp = net::Send(ctx, req);
//   if (!rsp) { if (rsp.error().is(net::ErrTooLarge)) ...; }
//   else use rsp->status, rsp->body;
//
// Any HTTP status is a successful exchange; only the transport fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::net {

// The four ways an exchange fails; each failure is exactly one of them.
inline constexpr base::ErrorKind ErrUnreachable{"connection failed"};
inline constexpr base::ErrorKind ErrTimeout{"request timed out"};
inline constexpr base::ErrorKind ErrCanceled{"request canceled"};
inline constexpr base::ErrorKind ErrTooLarge{"response too large"};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;  // http or https only
  Headers headers;
  std::string body;
  // Whole exchange, connection included; the context's deadline caps it.
  std::chrono::milliseconds timeout{5000};
  // Largest body accepted; one byte more fails with ErrTooLarge.
  std::size_t maxResponseBytes = 65536;
  // PEM file trusted instead of the system store (tests with their own CA).
  std::string caFile;
  // Streams the body from this file (its size is the length) instead of `body`.
  std::string bodyFile;
  // With `bodyFile`: called after each chunk is handed on, with (bytes so far, total).
  std::function<void(int64_t, int64_t)> onUpload;
  // Bound of the connection and TLS handshake alone; 0 leaves only `timeout`.
  std::chrono::milliseconds connectTimeout{0};
};

struct Response {
  long status = 0;
  std::string body;
  Headers headers;  // names in lower case, in arrival order
};

// One exchange. Peer and host checks are always on, redirects are never
// followed, and loopback addresses never go through a proxy.
[[nodiscard]] base::Result<Response> Send(const base::Ctx& ctx, const Request& req);

// True for an http or https address on 127.0.0.1, localhost or [::1].
[[nodiscard]] bool IsLoopbackURL(std::string_view url);

// The value of the first header named `name` (any case), or empty.
[[nodiscard]] std::string HeaderValue(const Headers& headers, std::string_view name);

}  // namespace vostrel::net
