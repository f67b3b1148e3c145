/*
 * Sends a provider request through the core's HTTP client: the address is checked first, then the
 * request fields are copied over and the outcome becomes a ProviderReply or an error.
 */
#include "core/service/assistant/net_transport.h"

#include "core/net/http.h"

namespace vostrel::service {

bool IsAllowedProviderURL(std::string_view url) { return url.starts_with("https://") || net::IsLoopbackURL(url); }

base::Result<ProviderReply> NetProviderTransport::Send(const base::Ctx& ctx, const ProviderRequest& req) {
  // Checked before net::Send, so a refused address gets no request at all.
  if (!IsAllowedProviderURL(req.URL)) return base::Fail(base::Error("refusing a provider address that is not https"));
  net::Request r;
  r.method = req.Method;
  r.url = req.URL;
  r.headers = req.Headers;
  r.body = req.Body;
  r.timeout = req.Timeout;
  r.maxResponseBytes = req.MaxBytes;
  auto rsp = net::Send(ctx, r);
  if (!rsp) {
    // A time-out of the client or of the context counts as the context's deadline.
    if (rsp.error().is(net::ErrTimeout))
      return base::Fail(base::Error::wrapping(rsp.error().message(), {rsp.error(), base::ErrDeadlineExceeded()}));
    return base::Fail(rsp.error());
  }
  // The status is not judged here; the caller gets whatever code the client returns.
  return ProviderReply{static_cast<int>(rsp->status), std::move(rsp->body)};
}

}  // namespace vostrel::service
