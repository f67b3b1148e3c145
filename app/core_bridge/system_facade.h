#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/maintenance.h"
#include "app/models/task.h"
#include "app/models/task_results.h"

namespace vostrel::app {

struct MemStats {
  std::int64_t heapMb = 0;
  std::int64_t sysMb = 0;
};

// Settings, page context, memory figures, data maintenance and the repairs of roots and Inbox.
// getSetting and setSetting are CoreService's own.
class SystemFacade {
 public:
  static constexpr std::int64_t kFixOrphanDisplayIDsTimeoutMs = 480'000;

  explicit SystemFacade(CoreService& core) : core_(core) {}

  Future<std::map<std::string, std::string>> getAllSettings(const TraceContext& ctx);
  Future<Unit> clearPurgeJobUuid(const TraceContext& ctx);
  // Nothing is sent before the core is ready; the reply is not awaited.
  void setPageContext(const std::string& route, const std::string& title,
                      const std::optional<std::string>& taskUuid = std::nullopt,
                      std::optional<std::int64_t> displayId = std::nullopt);
  // The stored page context, or null on any failure.
  Future<json> getPageContext();
  // Zeros without a call before the core is ready.
  Future<MemStats> memStats();

  Future<DataUsage> dataUsage(const TraceContext& ctx);
  Future<PurgeChangeLogsOutcome> purgeChangeLogs(const TraceContext& ctx, std::int64_t days);
  Future<PurgeSoftDeletedOutcome> purgeSoftDeletedStart(const TraceContext& ctx);
  Future<PurgeJobProgress> purgeJobStatus(const TraceContext& ctx, const std::string& jobUuid);
  Future<DbInspection> inspectDb(const TraceContext& ctx, const std::string& path);
  // Bumps the settings generation once the core has cleared the data.
  Future<Unit> clearData(const TraceContext& ctx);
  Future<Unit> seedData(const TraceContext& ctx);
  Future<json> ensureOnboardingTasks(const TraceContext& ctx);

  Future<std::vector<Task>> listRootTasks(const TraceContext& ctx);
  Future<Task> getInboxTask();
  Future<Unit> setInboxIdentity(const TraceContext& ctx, const std::string& uuid);
  Future<InboxIdentityState> getInboxIdentityState(const TraceContext& ctx);
  Future<Unit> resetInboxAsRoot(const TraceContext& ctx);
  Future<std::int64_t> reparentOrphansToInbox(const TraceContext& ctx);
  Future<std::int64_t> restoreDeletedRootTasks(const TraceContext& ctx);
  Future<std::int64_t> fixOrphanDisplayIDs(const TraceContext& ctx);
  Future<std::int64_t> countOrphanRoots(const TraceContext& ctx);
  Future<std::optional<MaxLevelInfo>> getMaxLevelInfo(const TraceContext& ctx);

  // "count" of the data, which must be an integer; 0 for null data.
  static std::int64_t parseCount(const json& data, const char* what);

 private:
  Future<Unit> send(const TraceContext& ctx, const std::string& method);
  CoreService& core_;
};

}  // namespace vostrel::app
