// The change-log side of the sync store: one column, pushed_at_ms, decides
// what is pending (0), never to be sent (-1) or pushed (the time it was).
#include "core/domain/apptime.h"
#include "core/model/json.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Lists the change logs waiting to be pushed, marks them afterwards and stores the ones pulled.
// The three public listings share one reader, which decodes the JSON of each row and takes rows it
// cannot decode out of the queue through MarkChangeLogsPushed. The caller uses that same method to
// record the push time of what it sent; until then the rows stay pending and are listed again.
// Pulled logs are given a push time before they are inserted, so they do not go back out.
constexpr int kDefaultLogLimit = 50;

// An empty text is a log without entries, not an error. Text that does not parse is an error,
// which the caller uses to set that one row aside.
base::Result<std::vector<domain::ChangeEntry>> decodeChangeEntries(std::string_view text) {
  std::vector<domain::ChangeEntry> out;
  if (text.empty()) return out;
  if (auto st = model::FromJsonTextInto(text, out); !st) return base::Fail(st.error());
  return out;
}

}  // namespace

// The pending list of the three listing operations: by type, by tasks, or all.
static base::Result<std::vector<domain::TaskChangeLog>> listPendingChangeLogs(const base::Ctx& ctx, TaskRepo& repo,
                                                                              const std::vector<std::string>* tasks,
                                                                              std::string_view entityType, int limit) {
  auto log = tclog::WithContext(ctx);
  std::string sql =
      "SELECT uuid, entity_type, task_uuid, changes, source, operator, platform, created_at, pushed_at_ms "
      "FROM task_change_logs WHERE pushed_at_ms = 0";
  Binds binds;
  if (!entityType.empty()) {
    sql += " AND entity_type = ?";
    binds.add(entityType);
  }
  // A null pointer means no filter by task. An empty list is something else and is caught in
  // ListPendingChangeLogsForTasks before it gets here.
  if (tasks) {
    sql += " AND task_uuid IN ?";
    binds.add(In(*tasks));
  }
  sql += " ORDER BY created_at ASC, id ASC LIMIT ?";
  // The limit counts rows read, not rows returned. With 50 rows read and 2 of them undecodable, 48
  // come back, so a short or even empty result does not prove that nothing is pending. Any limit
  // below 1 becomes 50.
  binds.add(static_cast<int64_t>(limit < 1 ? kDefaultLogLimit : limit));

  std::vector<domain::TaskChangeLog> out;
  std::vector<std::string> undecodable;
  {
    auto rows = repo.db()->query(ctx, sql, binds);
    if (!rows) {
      log.Error("task_repo list pending change logs failed", "error", rows.error());
      return base::Fail(rows.error());
    }
    while (true) {
      auto more = rows->next();
      // An error while reading or scanning ends the call before the marking below, so rows already
      // found undecodable stay pending and are met again next time.
      if (!more) return base::Fail(more.error());
      if (!*more) break;
      const Row& r = rows->row();
      domain::TaskChangeLog cl;
      std::string changes;
      // The targets follow the SELECT's column order. The changes column goes into a plain string
      // first, because its decoding may fail without failing the scan.
      if (auto s = r.scan(cl.ID, cl.EntityType, cl.TaskUUID, changes, cl.Source, cl.Operator, cl.Platform,
                          cl.CreatedAt, cl.PushedAt);
          !s)
        return base::Fail(s.error());
      auto entries = decodeChangeEntries(changes);
      if (!entries) {
        log.Warn("task_repo decode change log failed, skipping row", "uuid", cl.ID, "error", entries.error());
        undecodable.push_back(cl.ID);
        continue;
      }
      cl.Changes = std::move(*entries);
      out.push_back(std::move(cl));
    }
  }  // the result set is closed before the marking below
  // Undecodable rows would otherwise stay at 0 and, being among the oldest, use up part of the
  // limit on every call. If the marking fails, the whole call fails, and the rows that did decode
  // are not returned.
  if (!undecodable.empty()) {
    if (auto st = repo.MarkChangeLogsPushed(ctx, undecodable, domain::kChangeLogNeverPush); !st) {
      log.Error("task_repo mark undecodable change logs failed", "error", st.error());
      return base::Fail(st.error());
    }
  }
  return out;
}

base::Result<std::vector<domain::TaskChangeLog>> TaskRepo::ListPendingChangeLogs(const base::Ctx& ctx, int limit) {
  return listPendingChangeLogs(ctx, *this, nullptr, "", limit);
}

base::Result<std::vector<domain::TaskChangeLog>> TaskRepo::ListPendingChangeLogsOfType(const base::Ctx& ctx,
                                                                                       std::string_view entityType,
                                                                                       int limit) {
  // An empty type would otherwise mean no filter and list the logs of every type.
  if (entityType.empty()) return std::vector<domain::TaskChangeLog>{};
  return listPendingChangeLogs(ctx, *this, nullptr, entityType, limit);
}

base::Result<std::vector<domain::TaskChangeLog>> TaskRepo::ListPendingChangeLogsForTasks(
    const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs, int limit) {
  if (taskUUIDs.empty()) return std::vector<domain::TaskChangeLog>{};
  // The type is fixed to tasks, so logs of another entity type are left out even if their
  // task_uuid is in the list.
  return listPendingChangeLogs(ctx, *this, &taskUUIDs, domain::kEntityTask, limit);
}

// Nothing is decoded here, so rows that a listing would set aside are still counted until a
// listing has met them.
base::Result<int64_t> TaskRepo::CountPendingChangeLogs(const base::Ctx& ctx) {
  return db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM task_change_logs WHERE pushed_at_ms = 0");
}

base::Result<int64_t> TaskRepo::CountPendingChangeLogsForTasks(const base::Ctx& ctx) {
  return db_->scalar<int64_t>(ctx,
                              "SELECT COUNT(*) FROM task_change_logs WHERE entity_type = 'task' AND pushed_at_ms = 0");
}

// Writes the given value over whatever pushed_at_ms held, for logs marked before as well; unknown
// uuids are passed over. A value of 0 is refused because it would put the logs back among the
// pending ones. An empty list returns first, so it succeeds whatever the value.
base::Status TaskRepo::MarkChangeLogsPushed(const base::Ctx& ctx, const std::vector<std::string>& uuids, int64_t at) {
  if (uuids.empty()) return {};
  if (at == 0) return base::Fail("mark change logs pushed: at 不能为 0（0 是待推哨兵，永久跳过用 -1）");
  // The uuids may be split over several statements; the transaction makes them one unit.
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto r = tx.execChunked(ctx, "UPDATE task_change_logs SET pushed_at_ms = ? WHERE uuid IN ?", In(uuids), {at});
    if (!r) return base::Fail(r.error());
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error("task_repo mark change logs pushed failed", "count", uuids.size(), "at", at, "error",
                                  st.error());
    return st;
  }
  return {};
}

// Writes to the caller's logs: PushedAt is set on each one with an ID, while those without one are
// skipped and left unchanged. All logs of a call share the same time.
base::Status TaskRepo::InsertPulledChangeLogs(const base::Ctx& ctx, std::vector<domain::TaskChangeLog>& logs) {
  if (logs.empty()) return {};
  const int64_t now = domain::NowStorage(ctx);
  // Holds pointers into logs, so that vector must not grow or shrink until insertChangeLogRows has
  // returned.
  std::vector<domain::TaskChangeLog*> keep;
  for (auto& cl : logs) {
    if (cl.ID.empty()) continue;
    cl.PushedAt = now;
    keep.push_back(&cl);
  }
  if (keep.empty()) return {};
  if (auto st = insertChangeLogRows(ctx, keep, true); !st) {
    tclog::WithContext(ctx).Error("task_repo insert pulled change logs failed", "count", keep.size(), "error",
                                  st.error());
    return st;
  }
  return {};
}

}  // namespace vostrel::sqlite
