// The cloud server's JSON-RPC 2.0 over HTTPS: the flavour and its endpoint,
// one POST to "<endpoint>/api/rpc" per call with the method's deadline and
// response cap, and the envelope turned into a result or a typed error.
// Keeps no session: signed-in calls get the bearer token from their caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/cloud/errors.h"
#include "core/net/http.h"

namespace vostrel::cloud {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// The flavour of later calls; any text is stored, an unknown one fails each call.
void SetFlavor(const base::Ctx& ctx, std::string flavor);
[[nodiscard]] std::string CurrentFlavor(const base::Ctx& ctx);
// "" means "prod"; "prod" and "appstore" share one endpoint.
[[nodiscard]] base::Result<std::string> EndpointFor(const base::Ctx& ctx, std::string_view flavor);

[[nodiscard]] std::chrono::milliseconds MethodDeadline(std::string_view method);
[[nodiscard]] std::size_t MethodResponseLimit(std::string_view method);

// Test builds only: every flavour's endpoint becomes `base` (http or https on
// 127.0.0.1 / localhost), trusting `caFile` when given; empty restores the
// build's endpoints. The variable VOSTREL_CLOUD_TEST_BASE does the same.
void SetTestEndpoint(std::string base, std::string caFile = "");
// Test builds only: deadlines multiplied by `factor` (slow sanitizer runs).
void SetDeadlineFactor(double factor);

// The application result of an answer with code 0.
struct StdRsp {
  int64_t code = 0;
  std::string msg;
  std::optional<Json> data;  // absent, or the value as sent (null included)

  // Absent or null: nothing for a payload check to read.
  [[nodiscard]] bool dataEmpty() const { return !data || data->is_null(); }
};

// One exchange. The trace id is returned in every case, so callers can log it.
struct RawReply {
  std::string tid;
  long status = 0;
  std::string body;
  std::optional<base::Error> error;
};
[[nodiscard]] RawReply CallRPC(const base::Ctx& ctx, std::string_view method, const OJson& params,
                               const net::Headers& headers);

[[nodiscard]] base::Result<StdRsp> DecodeEnvelope(const base::Ctx& ctx, long status, std::string_view body);

// A code-2 result's data ({"retry_after_s"}); a missing or bad value gives 1.
[[nodiscard]] base::Error RateLimitedFromData(const std::optional<Json>& data);

// "Authorization: Bearer <token>" (an empty token sends "Bearer " alone).
[[nodiscard]] net::Headers BearerHeaders(std::string_view token);

}  // namespace vostrel::cloud
