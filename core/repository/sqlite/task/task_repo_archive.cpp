/*
 * Soft-deletes tasks by id, by uuid or in bulk, and reads, sets and propagates their archive flag
 * in SQLite. The three delete methods each open a transaction and pass deleteTasksTx two
 * callbacks: one runs the UPDATE that stamps deleted_at, the other logs the step that failed. The
 * tag work is thus written once, while each caller keeps its own WHERE clause and log texts.
 * Archive state lives in tasks.is_archive; writes to it skip rows that already hold the target
 * value, so the returned counts are real changes.
 */
#include <algorithm>
#include <functional>
#include <set>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

constexpr size_t kArchiveChunk = 500;

// Listed in the order deleteTasksTx runs them. DeleteByUUID uses the numeric value as an index
// into its message table, so reordering or inserting a step means changing that table too.
enum class Step { Tags, Soft, TaskTags, EntityTags, Counts };
using StepLog = std::function<void(Step, const base::Error&)>;

// The row-level deletion of the listed tasks inside the caller's transaction:
// soft deletion (by `soft`), their tag edges removed for good, and the counts
// of the tags they carried recomputed.
base::Status deleteTasksTx(const base::Ctx& ctx, Tx& tx, const std::vector<std::string>& uuids,
                           const std::function<base::Result<int64_t>(int64_t nowMs)>& soft, const StepLog& log) {
  const InList list = In(uuids);
  // The tags must be read before the edges go: once task_tags is cleared, nothing here could tell
  // which tags need a recount.
  auto tagRows = tx.queryChunked(ctx, "SELECT DISTINCT tag_uuid FROM task_tags WHERE task_uuid IN ?", list);
  if (!tagRows) {
    log(Step::Tags, tagRows.error());
    return base::Fail(tagRows.error());
  }
  // DISTINCT only works within one statement, so if the list is split into chunks, a tag shared by
  // tasks in two chunks comes back twice. The set drops the repeat and the vector keeps first-seen
  // order.
  std::set<std::string> seen;
  std::vector<std::string> tags;
  for (const OwnedRow& r : *tagRows)
    if (seen.insert(r.text(0)).second) tags.push_back(r.text(0));

  // Only an error stops the sequence. The row count is ignored, so when no row is updated the
  // edges are still removed and the tags recounted.
  if (auto n = soft(domain::NowStorage(ctx)); !n) {
    log(Step::Soft, n.error());
    return base::Fail(n.error());
  }
  if (auto n = tx.execChunked(ctx, "DELETE FROM task_tags WHERE task_uuid IN ?", list); !n) {
    log(Step::TaskTags, n.error());
    return base::Fail(n.error());
  }
  // The extra argument fills the entity_type placeholder that stands before the list. Without that
  // condition, edges of other entity types with the same uuid would go as well.
  if (auto n = tx.execChunked(ctx, "DELETE FROM entity_tags WHERE entity_type = ? AND entity_uuid IN ?", list,
                              {std::string_view("task")});
      !n) {
    log(Step::EntityTags, n.error());
    return base::Fail(n.error());
  }
  // Runs after both edge deletions, so that the recount sees the tables without these tasks.
  if (auto s = refreshTagCountsTx(ctx, tx, tags); !s) {
    log(Step::Counts, s.error());
    return s;
  }
  return {};
}

}  // namespace

base::Status TaskRepo::Delete(const base::Ctx& ctx, int64_t id) {
  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto log = tclog::WithContext(ctx);
    // The tag tables are keyed by uuid, so the id has to be resolved to one first; a failed lookup
    // ends the transaction before anything is changed.
    auto task = First<domain::Task>(ctx, tx, "id = ?", {id});
    if (!task) {
      log.Error("task_repo delete get uuid failed", "id", id, "error", task.error());
      return base::Fail(task.error());
    }
    const std::string uuid = task->UUID;
    // Both callbacks capture locals by reference. That holds because deleteTasksTx calls them
    // before it returns and does not store them.
    return deleteTasksTx(
        ctx, tx, {uuid},
        [&](int64_t now) -> base::Result<int64_t> {
          auto r = tx.exec(ctx, "UPDATE tasks SET deleted_at = ? WHERE id = ? AND deleted_at IS NULL", {now, id});
          if (!r) return base::Fail(r.error());
          return r->rowsAffected;
        },
        [&](Step step, const base::Error& e) {
          switch (step) {
            case Step::Tags: log.Error("task_repo delete query tags failed", "uuid", uuid, "error", e); break;
            case Step::Soft: log.Error("task_repo delete failed", "id", id, "error", e); break;
            case Step::TaskTags: log.Error("task_repo delete clean task_tags failed", "uuid", uuid, "error", e); break;
            case Step::EntityTags:
              log.Error("task_repo delete clean entity_tags failed", "uuid", uuid, "error", e);
              break;
            case Step::Counts: log.Error("task_repo delete refresh tag count failed", "id", id, "error", e); break;
          }
        });
  });
}

base::Status TaskRepo::DeleteByUUID(const base::Ctx& ctx, std::string_view uuid) {
  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto log = tclog::WithContext(ctx);
    return deleteTasksTx(
        ctx, tx, {std::string(uuid)},
        [&](int64_t now) -> base::Result<int64_t> {
          // The deleted_at IS NULL condition keeps the first deletion time when the same uuid is
          // deleted again.
          auto r = tx.exec(ctx, "UPDATE tasks SET deleted_at = ? WHERE uuid = ? AND deleted_at IS NULL", {now, uuid});
          if (!r) return base::Fail(r.error());
          return r->rowsAffected;
        },
        [&](Step step, const base::Error& e) {
          // Indexed by Step, so the texts must stay in enum order: Step::TaskTags has value 2 and
          // picks the third one.
          static constexpr std::string_view kMsg[] = {
              "task_repo delete by uuid query tags failed", "task_repo delete by uuid failed",
              "task_repo delete by uuid clean task_tags failed", "task_repo delete by uuid clean entity_tags failed",
              "task_repo delete by uuid refresh tag count failed"};
          log.Error(tclog::Msg(kMsg[static_cast<int>(step)]), "uuid", uuid, "error", e);
        });
  });
}

base::Status TaskRepo::DeleteByUUIDs(const base::Ctx& ctx, const std::vector<std::string>& uuids) {
  // An empty list succeeds without opening a transaction.
  if (uuids.empty()) return {};
  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto log = tclog::WithContext(ctx);
    return deleteTasksTx(
        ctx, tx, uuids,
        [&](int64_t now) {
          return tx.execChunked(ctx, "UPDATE tasks SET deleted_at = ? WHERE uuid IN ? AND deleted_at IS NULL",
                                In(uuids), {now});
        },
        [&](Step step, const base::Error& e) {
          switch (step) {
            case Step::Tags: log.Error("task_repo delete by uuids query tags failed", "error", e); break;
            case Step::Soft: log.Error("task_repo delete by uuids failed", "count", uuids.size(), "error", e); break;
            case Step::TaskTags: log.Error("task_repo delete by uuids clean task_tags failed", "error", e); break;
            case Step::EntityTags: log.Error("task_repo delete by uuids clean entity_tags failed", "error", e); break;
            case Step::Counts: log.Error("task_repo delete by uuids refresh tag count failed", "error", e); break;
          }
        });
  });
}

base::Result<std::vector<std::string>> TaskRepo::ListArchivedUUIDs(const base::Ctx& ctx) {
  auto rows = db_->query(ctx, "SELECT uuid FROM tasks WHERE is_archive = 1 AND deleted_at IS NULL ORDER BY uuid");
  if (!rows) return base::Fail(base::Errorf("list archived uuids: %w", rows.error()));
  std::vector<std::string> out;
  while (true) {
    // The result has two layers: an outer failure is a read error, while an inner false is the
    // normal end of the rows.
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("list archived uuids rows: %w", more.error()));
    if (!*more) break;
    std::string uuid;
    if (auto s = rows->row().scan(uuid); !s) return base::Fail(base::Errorf("list archived uuids scan: %w", s.error()));
    out.push_back(std::move(uuid));
  }
  return out;
}

base::Result<int64_t> TaskRepo::SetArchiveState(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                domain::ArchiveState state) {
  if (uuids.empty()) return 0;
  int64_t changed = 0;
  // All chunks in one transaction: a failure never leaves a subtree half archived.
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    for (size_t from = 0; from < uuids.size(); from += kArchiveChunk) {
      // The last chunk may be shorter: 1200 uuids give the ranges 0-500, 500-1000 and 1000-1200.
      const size_t to = std::min(uuids.size(), from + kArchiveChunk);
      std::vector<std::string> chunk(uuids.begin() + static_cast<std::ptrdiff_t>(from),
                                     uuids.begin() + static_cast<std::ptrdiff_t>(to));
      const int64_t now = domain::NowStorage(ctx);
      // SQLite counts matched rows even if the value stays the same, so the is_archive <> ? test
      // keeps the count honest and leaves updated_at alone on unchanged rows. A uuid repeated in a
      // later chunk is therefore counted once.
      auto r = tx.exec(ctx, "UPDATE tasks SET is_archive = ?, updated_at = ? WHERE is_archive <> ? AND uuid IN ?",
                       {state, now, state, In(chunk)});
      if (!r) return base::Fail(base::Errorf("set archive state: %w", r.error()));
      changed += r->rowsAffected;
    }
    return {};
  });
  // The partial sum in changed is dropped on failure, as the chunks it counted belong to the
  // failed transaction.
  if (!st) return base::Fail(st.error());
  return changed;
}

// Spreads the flag downwards from every archived task through task_tree and never clears it. With
// A archived and a live chain A > B > C, the walk collects all three, updates B and C and returns
// 2; a second run returns 0.
base::Result<int64_t> TaskRepo::RecomputeArchiveStates(const base::Ctx& ctx) {
  // UNION keeps each task once: the walk ends even on a damaged tree with a cycle.
  auto r = db_->exec(ctx,
                     "WITH RECURSIVE archived(uuid) AS ("
                     "SELECT uuid FROM tasks WHERE is_archive = 1 "
                     "UNION SELECT tt.task_uuid FROM task_tree tt JOIN archived a ON tt.parent_task_uuid = a.uuid) "
                     "UPDATE tasks SET is_archive = 1, updated_at = ? "
                     "WHERE uuid IN (SELECT uuid FROM archived) AND is_archive = 0",
                     {domain::NowStorage(ctx)});
  if (!r) return base::Fail(base::Errorf("recompute archive states: %w", r.error()));
  return r->rowsAffected;
}

base::Result<domain::ArchiveState> TaskRepo::GetArchiveState(const base::Ctx& ctx, std::string_view uuid) {
  auto rows = db_->queryAll(ctx, "SELECT is_archive FROM tasks WHERE uuid = ? AND deleted_at IS NULL", {uuid});
  if (!rows) return base::Fail(base::Errorf("get archive state: %w", rows.error()));
  // An unknown or soft-deleted uuid reads as Live, so callers cannot tell it from an existing live
  // task.
  if (rows->empty()) return domain::ArchiveState::Live;
  auto v = rows->front().get<int64_t>(0);
  if (!v) return base::Fail(base::Errorf("get archive state: %w", v.error()));
  return static_cast<domain::ArchiveState>(*v);
}

base::Result<domain::ArchiveChainNode> TaskRepo::GetSelfArchiveNode(const base::Ctx& ctx, std::string_view uuid) {
  // The LEFT JOIN keeps a task that has no task_tree row; its display id then becomes 0.
  auto rows = db_->queryAll(ctx,
                            "SELECT t.uuid, COALESCE(tt.display_id, 0), t.title, t.is_archive "
                            "FROM tasks t LEFT JOIN task_tree tt ON tt.task_uuid = t.uuid "
                            "WHERE t.uuid = ? AND t.deleted_at IS NULL",
                            {uuid});
  if (!rows) return base::Fail(base::Errorf("get self archive node: %w", rows.error()));
  domain::ArchiveChainNode node;
  node.UUID = std::string(uuid);
  // With no matching task the call still succeeds, and the node carries just the requested uuid.
  if (rows->empty()) return node;
  int64_t flag = 0;
  // Targets follow the column order of the SELECT, so the two must change together.
  if (auto s = rows->front().scan(node.UUID, node.DisplayID, node.Title, flag); !s)
    return base::Fail(base::Errorf("get self archive node: %w", s.error()));
  node.IsArchive = flag != 0;
  return node;
}

}  // namespace vostrel::sqlite
