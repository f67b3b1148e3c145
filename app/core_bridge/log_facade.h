#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/usage_logs.h"

namespace vostrel::app {

// The time window and position of one page of a usage log.
struct LogQuery {
  PageCursor cursor;
  std::int64_t limit = 50;
  std::int64_t since = 0;
  std::int64_t until = 0;
};

// Navigation events and the usage logs read back as pages, rankings and series.
class LogFacade {
 public:
  explicit LogFacade(CoreService& core) : core_(core) {}

  template <class T>
  Future<T> rpcLogAPI(const TraceContext& ctx, const std::string& method, json params, Parser<T> parser) {
    return core_.rpcAPI<T>(ctx, "RpcLog", method, std::move(params), std::move(parser));
  }

  // Sent without waiting; nothing reaches the caller. Without an extra map "extra" is ""; the map
  // keeps its keys' order.
  void logNavigation(const std::string& action, const std::string& eventType,
                     const std::optional<nlohmann::ordered_json>& extra,
                     const std::string& pageName, const std::string& route);
  Future<NavLogPage> getRecentNavLogs(const LogQuery& q);
  Future<NavLogStats> getNavLogStats(std::int64_t since, std::int64_t until);
  Future<std::string> exportNavLogEntry(const std::string& uuid);

  Future<RpcLogPage> listRpcLogs(const TraceContext& ctx, const LogQuery& q);
  Future<std::vector<RpcFunctionCount>> listRpcLogTop(const TraceContext& ctx, std::int64_t since, StatsSort sort,
                                                      std::int64_t until);
  Future<RpcLatencySeries> listRpcLatencySeries(const TraceContext& ctx, const std::string& method,
                                                const std::string& module, std::int64_t since, std::int64_t until);
  Future<std::int64_t> clearRpcLogs(const TraceContext& ctx, std::int64_t since);
  Future<std::string> exportRpcLogEntry(const std::string& uuid);

  Future<CosUploadLogPage> listCosUploadLogs(const LogQuery& q);
  Future<CosUploadStats> getCosUploadStats(std::int64_t bucketMs, std::int64_t since, std::int64_t until);

  Future<AIRequestLogPage> listAIRequestLogs(const TraceContext& ctx, const LogQuery& q);
  Future<std::vector<AISceneStat>> listAISceneTop(const TraceContext& ctx, std::int64_t since, StatsSort sort,
                                                  std::int64_t until);
  Future<BalanceSnapshotPage> listBalanceSnapshots(const TraceContext& ctx, const LogQuery& q);
  Future<BalanceTrendPage> listBalanceSnapshotsByRange(const TraceContext& ctx, std::int64_t since,
                                                       std::int64_t until);

  // The raw untracked call of a navigation envelope, with the module set here.
  void navLogCall(const std::string& envelope);

 private:
  CoreService& core_;
};

}  // namespace vostrel::app
