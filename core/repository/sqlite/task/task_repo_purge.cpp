/*
 * Deletes one task by uuid together with its rows in the tables keyed on it, in a single
 * transaction, then refreshes the counts of the tags it carried; a failing step fails the whole
 * purge.
 */
#include <array>

#include "core/repository/sqlite/db/probes.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

// Returns rows deleted over all the tables, not tasks: two references, one tag row, the tree row
// and the task row give 5. A uuid that matches nothing gives 0, not an error.
base::Result<int64_t> TaskRepo::PurgeLocalTask(const base::Ctx& ctx, std::string_view uuid) {
  struct Purge {
    std::string_view sql;
    // Must equal the number of placeholders in sql; the loop binds the uuid twice for 2 and once
    // for any other value.
    int uuidArgs;
  };
  static constexpr std::array<Purge, 9> kStatements = {{
      {"DELETE FROM task_references   WHERE referrer_uuid = ? OR referenced_uuid = ?", 2},
      {"DELETE FROM task_tags         WHERE task_uuid = ?", 1},
      {"DELETE FROM task_dependencies WHERE task_uuid = ? OR depends_on_uuid = ?", 2},
      {"DELETE FROM task_comments     WHERE task_uuid = ? AND entity_type = 'task'", 1},
      {"DELETE FROM task_drafts       WHERE task_uuid = ?", 1},
      {"DELETE FROM task_emojis       WHERE task_uuid = ?", 1},
      {"DELETE FROM task_change_logs  WHERE task_uuid = ? AND entity_type = 'task'", 1},
      {"DELETE FROM task_tree         WHERE task_uuid = ?", 1},
      {"DELETE FROM tasks             WHERE uuid = ?", 1},
  }};
  const bool withEntityTags = hasEntityTagsTable(*db_);
  int64_t removed = 0;
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    // Gathered before the deletes, since the task_tags rows that name these tags are gone by the
    // time their counts are refreshed.
    std::vector<std::string> tags;
    auto tagSt =
        tx.each(ctx, "SELECT tag_uuid FROM task_tags WHERE task_uuid = ?", {uuid}, [&](const Row& r) -> base::Status {
          tags.push_back(r.text(0));
          return {};
        });
    if (!tagSt) return tagSt;
    for (const Purge& p : kStatements) {
      auto r = p.uuidArgs == 2 ? tx.exec(ctx, p.sql, {uuid, uuid}) : tx.exec(ctx, p.sql, {uuid});
      if (!r) return base::Fail(r.error());
      removed += r->rowsAffected;
    }
    // Skipped where the table is absent, as a statement naming it would fail and undo the purge.
    if (withEntityTags) {
      auto r = tx.exec(ctx, "DELETE FROM entity_tags       WHERE entity_type = 'task' AND entity_uuid = ?", {uuid});
      if (!r) return base::Fail(r.error());
      removed += r->rowsAffected;
    }
    return refreshTagCountsTx(ctx, tx, tags);
  });
  if (!st) {
    tclog::WithContext(ctx).Error("task_repo purge local task failed", "uuid", uuid, "error", st.error());
    return base::Fail(st.error());
  }
  tclog::WithContext(ctx).Info("task_repo purged local task", "uuid", uuid, "rows", removed);
  return removed;
}

}  // namespace vostrel::sqlite
