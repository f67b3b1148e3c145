/*
 * Lists recently used tasks, as one list or split into undiscarded and discarded groups. Both
 * methods first bring the requested limit into range, then pass it with the filters to the
 * repository, and log either the failure or the sizes of the result.
 */
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Must itself lie between 1 and the maximum, because it is returned without another check.
constexpr int64_t kRecentDefaultLimit = 10;
constexpr int64_t kRecentMaxLimit = 50;

// A value out of range falls back to the default and is not cut to the nearest bound: 50 stays 50,
// but 51, 0 and -1 all become 10. The caller gets no error, only a debug line shows it.
int64_t RecentLimit(const base::Ctx& ctx, int64_t requested, std::string_view fallbackMsg) {
  if (requested >= 1 && requested <= kRecentMaxLimit) return requested;
  tclog::WithContext(ctx).Debug(fallbackMsg, "requested", requested, "effective", kRecentDefaultLimit);
  return kRecentDefaultLimit;
}

}  // namespace

base::Result<std::vector<domain::Task>> TaskService::ListRecentTasks(const base::Ctx& ctx, int64_t limit,
                                                                     const std::vector<std::string>& excludeUUIDs,
                                                                     std::string_view assigneeUUID,
                                                                     std::string_view search,
                                                                     std::string_view tagUUID) {
  // The parameter is overwritten, so the query and the log lines below both use the effective
  // limit, not the requested one.
  limit = RecentLimit(ctx, limit, "task_service list recent tasks limit fallback");
  auto list = repo_->ListRecentTasks(ctx, limit, excludeUUIDs, assigneeUUID, search, tagUUID);
  if (!list) {
    tclog::WithContext(ctx).Error("task_service list recent tasks failed", "error", list.error(), "limit", limit,
                                  "excludeCount", excludeUUIDs.size(), "tagUUID", tagUUID);
    return list;
  }
  tclog::WithContext(ctx).Debug("task_service list recent tasks done", "limit", limit, "resultCount", list->size());
  return list;
}

base::Result<domain::RecentTaskGroups> TaskService::ListRecentTasksGrouped(const base::Ctx& ctx, int64_t limit,
                                                                           const std::vector<std::string>& excludeUUIDs,
                                                                           std::string_view assigneeUUID,
                                                                           std::string_view search,
                                                                           std::string_view tagUUID) {
  limit = RecentLimit(ctx, limit, "task_service list recent grouped limit fallback");
  // One limit is passed for both groups. The totals come back beside the lists, so the log shows
  // when a group holds more tasks than were returned.
  auto g = repo_->ListRecentTasksGrouped(ctx, limit, excludeUUIDs, assigneeUUID, search, tagUUID);
  if (!g) {
    tclog::WithContext(ctx).Error("task_service list recent grouped failed", "error", g.error(), "limit", limit,
                                  "excludeCount", excludeUUIDs.size(), "tagUUID", tagUUID);
    return g;
  }
  tclog::WithContext(ctx).Debug("task_service list recent grouped done", "limit", limit, "undiscarded",
                                g->Undiscarded.size(), "undiscardedTotal", g->UndiscardedTotal, "discard",
                                g->Discard.size(), "discardTotal", g->DiscardTotal);
  return g;
}

}  // namespace vostrel::service
