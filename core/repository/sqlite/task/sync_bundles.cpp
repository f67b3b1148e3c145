// The picture of a task the push sends and the pull merges into: the row,
// its tree row, its sync columns and its tags (`SyncTaskBundle`).
#include "core/domain/apptime.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/repository/tag_uuids.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// The 28 bundle columns. Older code wrote deleted_at as a date-time text; it
// is read as epoch milliseconds like the integer form.
constexpr std::string_view kBundleSelect =
    "SELECT t.uuid, t.title, t.description, t.status, t.priority, t.progress, t.star, t.date_lock, "
    "t.start_date, t.due_date, t.completed_at, t.points_centi, t.assignee_uuid, t.created_at, t.updated_at, "
    "t.hlc_ms, t.hlc_counter, t.hlc_node, t.field_hlc, t.sync_state, t.sync_change_id, "
    "tt.root_task_uuid, tt.parent_task_uuid, tt.depth, tt.sort_order, tt.display_id, tt.did_offline, "
    "CASE WHEN t.deleted_at IS NULL THEN NULL "
    "WHEN typeof(t.deleted_at) = 'integer' THEN t.deleted_at "
    "ELSE CAST(ROUND((julianday(t.deleted_at) - 2440587.5) * 86400000) AS INTEGER) END "
    "FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid ";

// NULL and 0 both come out as an empty UnixTime, so the two stored forms of "no date" read alike.
// Any other value, a negative one included, is converted with TimeOf.
domain::UnixTime dateOf(const base::Ctx& ctx, const OwnedRow& r, int i) {
  const int64_t v = r.int64(i);
  if (r.isNull(i) || v == 0) return {};
  return domain::TimeOf(ctx, v);
}

}  // namespace

// Reads columns by position: each index is a place in kBundleSelect, so a column added or moved
// there shifts every index after it. TagUUIDs is not filled here; both callers load the tags
// afterwards with loadTaskTagUUIDs. The only failure is a field_hlc text that does not parse.
static base::Result<domain::SyncTaskBundle> scanSyncBundle(const base::Ctx& ctx, const OwnedRow& r) {
  domain::SyncTaskBundle b;
  domain::Task& t = b.Task;
  t.UUID = r.text(0);
  t.Title = r.text(1);
  t.Description = r.text(2);
  t.Status = static_cast<domain::Status>(r.int64(3));
  t.Priority = r.int64(4);
  t.Progress = r.real(5);
  t.Star = r.int64(6) != 0;
  t.DateLock = static_cast<domain::DateLock>(r.int64(7));
  t.StartDate = dateOf(ctx, r, 8);
  t.DueDate = dateOf(ctx, r, 9);
  // Keeps three cases apart: NULL leaves the task not completed, 0 means completed with no known
  // time (Valid set, Time left empty), and any other value sets both.
  if (!r.isNull(10)) {
    t.CompletedAt.Valid = true;
    if (r.int64(10) != 0) t.CompletedAt.Time = domain::TimeOf(ctx, r.int64(10));
  }
  t.PointsCenti = r.int64(11);
  // The integer hundredths are the stored value and Points is derived from them: 250 in
  // points_centi gives 2.5.
  t.Points = static_cast<double>(t.PointsCenti) / 100.0;
  t.AssigneeUUID = r.text(12);
  t.CreatedAt = r.int64(13);
  t.UpdatedAt = r.int64(14);
  b.Meta.HLC = domain::HLC{r.int64(15), static_cast<int32_t>(r.int64(16)), r.text(17)};
  auto stamps = parseFieldHLC(ctx, r.text(18));
  if (!stamps) return base::Fail(stamps.error());
  b.Meta.FieldHLC.insert(stamps->begin(), stamps->end());
  b.Meta.State = r.int64(19);
  b.Meta.ChangeID = r.text(20);
  b.Tree.TaskUUID = t.UUID;
  b.Tree.RootTaskUUID = r.text(21);
  b.Tree.ParentTaskUUID = r.optText(22);
  b.Tree.Depth = r.int64(23);
  b.Tree.SortOrder = r.int64(24);
  b.Tree.DisplayID = r.optInt64(25);
  b.Tree.DidOffline = r.int64(26);
  t.DidOffline = b.Tree.DidOffline;
  // No statement here filters on deleted_at, so deleted tasks are returned as well and carry their
  // deletion time. The select has already turned the text form into milliseconds: '1970-01-02
  // 00:00:00' lies one day after the epoch and arrives as 86400000.
  if (!r.isNull(27)) {
    t.DeletedAt.Valid = true;
    t.DeletedAt.Time = domain::TimeOf(ctx, r.int64(27));
  }
  return b;
}

// The live task tags of each listed task, normalized; every task gets a list.
static base::Result<std::map<std::string, std::vector<std::string>>> loadTaskTagUUIDs(
    const base::Ctx& ctx, Db& db, const std::vector<std::string>& uuids) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& u : uuids) out[u];
  // Returns before an IN over an empty list is built.
  if (uuids.empty()) return out;
  auto rows = db.queryChunked(ctx,
                              "SELECT entity_uuid, tag_uuid FROM entity_tags WHERE entity_type = 'task' "
                              "AND deleted_at IS NULL AND entity_uuid IN ?",
                              In(uuids));
  if (!rows) return base::Fail(rows.error());
  for (const auto& r : *rows) out[r.text(0)].push_back(r.text(1));
  // Runs after all rows are in, because a task's tags are spread over several rows and the
  // statement gives them no order.
  for (auto& [_, tags] : out) tags = repository::normalizeTagUUIDs(tags);
  return out;
}

// Runs in two passes: all rows become bundles first, then one tag lookup covers every uuid
// collected on the way. With includeAll the sync_state filter falls away and synced, skipped and
// deleted tasks come back too. Any failure gives up the whole list, so a caller never gets a
// partial one.
base::Result<std::vector<domain::SyncTaskBundle>> TaskRepo::ListPendingSyncTasks(const base::Ctx& ctx,
                                                                                 bool includeAll, int limit) {
  auto log = tclog::WithContext(ctx);
  std::string sql(kBundleSelect);
  if (!includeAll) sql += "WHERE t.sync_state = 1 ";
  // A smaller depth comes first, so a parent precedes its children and a limit cuts off the
  // deepest rows. With limit 2 and depths 0, 1, 1, the root and the older of the two children are
  // returned; the row id settles equal creation times.
  sql += "ORDER BY tt.depth ASC, t.created_at ASC, t.id ASC";
  Binds binds;
  // Zero or a negative limit means no limit here, unlike the comment and change-log listings,
  // which fall back to a default.
  if (limit > 0) {
    sql += " LIMIT ?";
    binds.add(static_cast<int64_t>(limit));
  }
  auto rows = db_->queryAll(ctx, sql, binds);
  if (!rows) {
    log.Error("task_repo list pending sync tasks query failed", "includeAll", includeAll, "error", rows.error());
    return base::Fail(rows.error());
  }
  std::vector<domain::SyncTaskBundle> out;
  out.reserve(rows->size());
  std::vector<std::string> uuids;
  uuids.reserve(rows->size());
  for (const auto& r : *rows) {
    auto b = scanSyncBundle(ctx, r);
    if (!b) {
      log.Error("task_repo list pending sync tasks scan failed", "error", b.error());
      return base::Fail(b.error());
    }
    // The uuid is copied before the next line moves the bundle away.
    uuids.push_back(b->Task.UUID);
    out.push_back(std::move(*b));
  }
  auto tags = loadTaskTagUUIDs(ctx, *db_, uuids);
  if (!tags) {
    log.Error("task_repo list pending sync tasks load tags failed", "error", tags.error());
    return base::Fail(tags.error());
  }
  // The tag list is moved out of the map, so each entry can be used only once.
  for (auto& b : out) b.TagUUIDs = std::move((*tags)[b.Task.UUID]);
  return out;
}

// Filters on the uuid alone, so a synced, skipped or deleted task is found too. An empty optional
// means there is no such row and is not an error; since the select joins task_tree, a task without
// a tree row also counts as absent.
base::Result<std::optional<domain::SyncTaskBundle>> TaskRepo::LoadLocalForSync(const base::Ctx& ctx,
                                                                              std::string_view uuid) {
  auto log = tclog::WithContext(ctx);
  auto rows = db_->queryAll(ctx, std::string(kBundleSelect) + "WHERE t.uuid = ?", {uuid});
  if (!rows) {
    log.Error("task_repo load local for sync failed", "uuid", uuid, "error", rows.error());
    return base::Fail(rows.error());
  }
  if (rows->empty()) return std::optional<domain::SyncTaskBundle>{};
  auto b = scanSyncBundle(ctx, rows->front());
  if (!b) {
    log.Error("task_repo load local for sync failed", "uuid", uuid, "error", b.error());
    return base::Fail(b.error());
  }
  auto tags = loadTaskTagUUIDs(ctx, *db_, {std::string(uuid)});
  if (!tags) {
    log.Error("task_repo load local for sync load tags failed", "uuid", uuid, "error", tags.error());
    return base::Fail(tags.error());
  }
  b->TagUUIDs = std::move((*tags)[std::string(uuid)]);
  return std::optional<domain::SyncTaskBundle>(std::move(*b));
}

// Counts in tasks alone, without the join to task_tree, so a pending task that has no tree row is
// counted here but not returned by ListPendingSyncTasks.
base::Result<int64_t> TaskRepo::CountPendingSync(const base::Ctx& ctx) {
  auto n = db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks WHERE sync_state = 1");
  if (!n) tclog::WithContext(ctx).Error("task_repo count pending sync failed", "error", n.error());
  return n;
}

}  // namespace vostrel::sqlite
