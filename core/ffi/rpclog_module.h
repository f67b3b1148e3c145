// Reads and clears the log of RPC calls that the dispatcher records.
#pragma once

#include <memory>

#include "core/ffi/navlog_module.h"
#include "core/ffi/rpc.h"
#include "core/ffi/rpclog_service.h"

namespace vostrel::ffi {

// Times are in milliseconds. With both bounds left at 0 the range is empty, since 0 >= 0, and the
// service answers an empty list without a query.
struct RpcLogTopParams {
  int64_t Since = 0, Until = 0, Limit = 0;
  std::string Sort;
  static auto fields() {
    return Fields(F("since", &RpcLogTopParams::Since), F("until", &RpcLogTopParams::Until),
                  F("limit", &RpcLogTopParams::Limit), F("sort", &RpcLogTopParams::Sort));
  }
};
// The list is the only field and is not a scalar, so ReplyData unwraps it: a synchronous reply is
// {"data": [...]} with no "items" key.
struct RpcLogTopResult {
  std::vector<domain::RpcFunctionCount> Items;
  static auto fields() { return Fields(F("items", &RpcLogTopResult::Items)); }
};
// A limit of 0 or less becomes 50, and one above 500 becomes 500. BeforeTs and BeforeID go to the
// repository unchanged.
struct RpcLogRecentParams {
  int64_t Since = 0, Until = 0, Limit = 0, BeforeTs = 0, BeforeID = 0;
  static auto fields() {
    return Fields(F("since", &RpcLogRecentParams::Since), F("until", &RpcLogRecentParams::Until),
                  F("limit", &RpcLogRecentParams::Limit), F("before_ts", &RpcLogRecentParams::BeforeTs),
                  F("before_id", &RpcLogRecentParams::BeforeID));
  }
};
// Two fields keep the record whole in the reply, so "logs" and "has_more" both appear under
// "data".
struct RpcLogRecentResult {
  std::vector<domain::RpcCallLog> Logs;
  bool HasMore = false;
  static auto fields() {
    return Fields(F("logs", &RpcLogRecentResult::Logs), F("has_more", &RpcLogRecentResult::HasMore));
  }
};
struct RpcLogClearParams {
  int64_t Since = 0;
  static auto fields() { return Fields(F("since", &RpcLogClearParams::Since)); }
};
// A single number is not unwrapped: 12 deleted rows answer {"data": {"deleted": 12}}.
struct RpcLogClearResult {
  int64_t Deleted = 0;
  static auto fields() { return Fields(F("deleted", &RpcLogClearResult::Deleted)); }
};
struct RpcLogLatencyParams {
  std::string Module, Method;
  int64_t Since = 0, Until = 0;
  static auto fields() {
    return Fields(F("module", &RpcLogLatencyParams::Module), F("method", &RpcLogLatencyParams::Method),
                  F("since", &RpcLogLatencyParams::Since), F("until", &RpcLogLatencyParams::Until));
  }
};
// BucketSeconds is 3600 or 86400, as chosen by the service for the range.
struct RpcLogLatencyResult {
  std::vector<domain::RpcLatencyBucket> Buckets;
  int64_t BucketSeconds = 0;
  static auto fields() {
    return Fields(F("buckets", &RpcLogLatencyResult::Buckets),
                  F("bucket_seconds", &RpcLogLatencyResult::BucketSeconds));
  }
};

// The handlers have the signature Module::Add expects. The object holds nothing but the service
// pointer, so calls can share it; what belongs to one call lives in the p and r passed in.
class RpcLogAPI {
 public:
  explicit RpcLogAPI(std::shared_ptr<RpcLogService> svc) : svc_(std::move(svc)) {}
  base::Status Top(const base::Ctx& ctx, RpcLogTopParams& p, RpcLogTopResult& r);
  base::Status Recent(const base::Ctx& ctx, RpcLogRecentParams& p, RpcLogRecentResult& r);
  base::Status ExportEntry(const base::Ctx& ctx, UUIDParams& p, JSONTextResult& r);
  base::Status Clear(const base::Ctx& ctx, RpcLogClearParams& p, RpcLogClearResult& r);
  base::Status LatencySeries(const base::Ctx& ctx, RpcLogLatencyParams& p, RpcLogLatencyResult& r);

 private:
  std::shared_ptr<RpcLogService> svc_;
};

[[nodiscard]] std::shared_ptr<Module> NewRpcLogModule(std::shared_ptr<RpcLogService> svc);

}  // namespace vostrel::ffi
