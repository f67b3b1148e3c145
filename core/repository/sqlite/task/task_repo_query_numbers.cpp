/*
 * Lists the tasks linked to a given one, lists the pending non-root tasks whose number is missing
 * or was given offline, and hands out offline numbers to tasks that have none. The two link lists
 * build their SQL from shared pieces and go through one reader; they differ in which end of the
 * link is matched. Assigning numbers runs inside one transaction: it reads the tree rows, groups
 * the tasks by root, then reserves one range per root and writes the numbers.
 */
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/gofmt.h"
#include "core/model/base.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// The linked task `t` with its optional tree row `tt`, for reference lists.
constexpr std::string_view kReferenceColumns =
    "SELECT t.uuid, COALESCE(tt.display_id, 0), COALESCE(tt.did_offline, 0), t.title, COALESCE(t.status, 0) "
    "FROM task_references r ";
// Starts with AND because it continues the ON clause of the join put before it, and ends with AND
// so the match condition can follow directly. The left join keeps a linked task that has no tree
// row; its number and offline flag then read as 0.
constexpr std::string_view kReferenceTail =
    " AND t.deleted_at IS NULL LEFT JOIN task_tree tt ON tt.task_uuid = t.uuid "
    "WHERE r.deleted_at IS NULL AND ";
// A missing number sorts as 0, and the uuid settles ties so that repeated calls give the same
// order.
constexpr std::string_view kReferenceOrder = " ORDER BY COALESCE(tt.display_id, 0) ASC, t.uuid ASC";

// The SQL must hold one placeholder, for the task uuid, and select its columns in the order
// scanned below. The first failed query, step or scan ends the read with an error, so a partial
// list is not returned; no matches give an empty list.
base::Result<std::vector<domain::ReferenceItem>> listReferenceItems(const base::Ctx& ctx, Db& db, std::string_view sql,
                                                                    std::string_view taskUUID, std::string_view op) {
  auto log = tclog::WithContext(ctx);
  std::vector<domain::ReferenceItem> out;
  out.reserve(8);
  auto rows = db.query(ctx, sql, {taskUUID});
  if (!rows) {
    log.Error("task_repo " + std::string(op) + " query failed", "taskUUID", taskUUID, "error", rows.error());
    return base::Fail(rows.error());
  }
  while (true) {
    // The result has two layers: an empty outer one carries an error, while an inner false is the
    // normal end of the rows.
    auto more = rows->next();
    if (!more) {
      log.Error("task_repo " + std::string(op) + " iterate failed", "error", more.error());
      return base::Fail(more.error());
    }
    if (!*more) break;
    domain::ReferenceItem item;
    if (auto s = rows->row().scan(item.TaskUUID, item.DisplayID, item.DidOffline, item.Title, item.Status); !s) {
      log.Error("task_repo " + std::string(op) + " scan failed", "error", s.error());
      return base::Fail(s.error());
    }
    out.push_back(std::move(item));
  }
  return out;
}

// Appended in place: GCC 12 takes the moved temporaries of a `+` chain for copies out of bounds.
std::string referenceSql(std::string_view join, std::string_view match) {
  std::string s(kReferenceColumns);
  s.append(join).append(kReferenceTail).append(match).append(kReferenceOrder);
  return s;
}

}  // namespace

base::Result<std::vector<domain::ReferenceItem>> TaskRepo::ListReferrers(const base::Ctx& ctx,
                                                                         std::string_view taskUUID) {
  // Built on the first call and never destroyed, so it also stays valid for calls made while the
  // process shuts down. The given task is matched as the referenced end, and the join fetches the
  // other end.
  static const std::string& sql = *new std::string(referenceSql("JOIN tasks t ON t.uuid = r.referrer_uuid", "r.referenced_uuid = ?"));
  return listReferenceItems(ctx, *db_, sql, taskUUID, "ListReferrers");
}

base::Result<std::vector<domain::ReferenceItem>> TaskRepo::ListReferences(const base::Ctx& ctx,
                                                                          std::string_view taskUUID) {
  // The mirror of ListReferrers: join and match swap their columns, and both must be swapped
  // together.
  static const std::string& sql = *new std::string(referenceSql("JOIN tasks t ON t.uuid = r.referenced_uuid", "r.referrer_uuid = ?"));
  return listReferenceItems(ctx, *db_, sql, taskUUID, "ListReferences");
}

// Sorting by depth first puts a parent ahead of its children; creation time and then row id settle
// the order within a depth.
base::Result<std::vector<domain::NumberConsumer>> TaskRepo::ListNumberConsumers(const base::Ctx& ctx) {
  auto rows =
      db_->query(ctx,
                 "SELECT t.uuid, tt.root_task_uuid, tt.depth, tt.display_id, tt.did_offline, t.created_at, t.id "
                 "FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid "
                 "WHERE tt.depth > 0 AND t.sync_state = ? AND (tt.display_id IS NULL OR tt.did_offline = 1) "
                 "ORDER BY tt.depth ASC, t.created_at ASC, t.id ASC",
                 {model::kSyncStatePending});
  if (!rows) return base::Fail(base::Errorf("list number consumers: %w", rows.error()));
  std::vector<domain::NumberConsumer> out;
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("number consumers rows: %w", more.error()));
    if (!*more) break;
    domain::NumberConsumer c;
    if (auto s = rows->row().scan(c.UUID, c.RootUUID, c.Depth, c.DisplayID, c.DidOffline, c.CreatedAtMS, c.ID); !s)
      return base::Fail(base::Errorf("scan number consumer: %w", s.error()));
    // The size before the push is the row's place in the sorted result: 0 for the first, 1 for the
    // next.
    c.PushOrder = static_cast<int64_t>(out.size());
    out.push_back(std::move(c));
  }
  return out;
}

base::Result<std::vector<domain::SyncedTask>> TaskRepo::AssignOfflineDisplayIDs(const base::Ctx& ctx,
                                                                                const std::vector<std::string>& uuids) {
  std::vector<domain::SyncedTask> out;
  // With nothing to assign, no transaction is opened.
  if (uuids.empty()) return out;
  auto log = tclog::WithContext(ctx);
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    // The list lives outside the transaction body, so it is emptied here in case the body runs
    // more than once.
    out.clear();
    struct Group {
      std::string root;
      std::vector<std::string> tasks;
    };
    std::vector<Group> groups;
    std::unordered_set<std::string> seen;
    for (const std::string& uuid : uuids) {
      // Reads for all tasks come before the first update, so a repeated uuid would still look
      // unnumbered the second time and use up two numbers.
      if (!seen.insert(uuid).second) continue;
      auto rows =
          tx.queryAll(ctx, "SELECT root_task_uuid, depth, display_id FROM task_tree WHERE task_uuid = ?", {uuid});
      if (!rows) {
        log.Error("assign offline display id: read tree failed", "uuid", uuid, "error", rows.error());
        return base::Fail(rows.error());
      }
      if (rows->empty()) continue;
      const OwnedRow& r = rows->front();
      const std::string root = r.text(0);
      // Roots, tasks without a root and tasks that already have a number are skipped without an
      // error and do not appear in the result.
      if (root.empty() || r.int64(1) == 0 || !r.isNull(2)) continue;
      auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.root == root; });
      // Inserting can move the groups in memory, so the iterator is taken from the insert and used
      // before the vector grows again.
      if (g == groups.end()) g = groups.insert(groups.end(), Group{root, {}});
      g->tasks.push_back(uuid);
    }
    for (const Group& g : groups) {
      const int64_t n = static_cast<int64_t>(g.tasks.size());
      // One request per root reserves all its numbers at once, in the same transaction that writes
      // them.
      auto range = alloc_->Allocate(ctx, tx, g.root, n);
      if (!range) {
        log.Error("assign offline display id: allocate failed", "root", g.root, "n", n, "error", range.error());
        return base::Fail(range.error());
      }
      for (int64_t k = 0; k < n; ++k) {
        // Numbers follow the order in which the tasks were given: a range starting at 41 with
        // three tasks yields 41, 42 and 43.
        const int64_t displayID = range->Start + k;
        if (auto r = tx.exec(ctx, "UPDATE task_tree SET display_id = ?, did_offline = 1 WHERE task_uuid = ?",
                             {displayID, g.tasks[k]});
            !r) {
          log.Error("assign offline display id: update failed", "uuid", g.tasks[k], "displayID", displayID, "error",
                    r.error());
          return base::Fail(r.error());
        }
        // Results come grouped by root, in the order the roots were first met, which can differ
        // from the input order.
        out.push_back(domain::SyncedTask{g.tasks[k], displayID, ""});
      }
    }
    return {};
  });
  if (!st) return base::Fail(st.error());
  if (!out.empty()) log.Info("assign offline display ids done", "assigned", out.size());
  return out;
}

}  // namespace vostrel::sqlite
