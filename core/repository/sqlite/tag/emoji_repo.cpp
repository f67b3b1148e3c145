// Task emojis and the recently used emojis, kept by the tag repository.
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

// Returns the emojis in display order, or an empty vector when the task has none. The tasks table
// is not consulted, so unlike the two bulk reads below this one does not filter out deleted tasks.
base::Result<std::vector<domain::TaskEmoji>> TagRepo::GetTaskEmojis(const base::Ctx& ctx, std::string_view taskUUID) {
  std::vector<domain::TaskEmoji> out;
  auto st = db_->each(ctx,
                      "SELECT task_uuid, emoji, sort_order, updated_at FROM task_emojis WHERE task_uuid = ? "
                      "ORDER BY sort_order",
                      {taskUUID}, [&](const Row& r) -> base::Status {
                        auto e = ReadRecord<domain::TaskEmoji>(ctx, r);
                        // A row that cannot be read fails the whole call, so a partial list is
                        // never returned.
                        if (!e) return base::Fail(e.error());
                        out.push_back(std::move(*e));
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("tag_repo get task emojis failed", "taskUUID", taskUUID, "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Groups the emojis of live tasks by task uuid. A task that is deleted, unknown or without emojis
// gets no key, so look it up with find rather than at.
base::Result<std::map<std::string, std::vector<domain::TaskEmoji>>> TagRepo::GetEmojisForTasks(
    const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) {
  std::map<std::string, std::vector<domain::TaskEmoji>> out;
  if (taskUUIDs.empty()) return out;
  // CROSS JOIN: the listed tasks lead. Without statistics the planner takes
  // "deleted_at IS NULL" for a selective index test and walks every live task.
  const std::optional<std::string> set = PlainJsonSet(taskUUIDs);
  // Both branches select the same columns in the same order, which the shared ReadRecord loop
  // below relies on. The second serves lists that PlainJsonSet gives no value for. Since rows are
  // grouped in a map, the order of tasks does not matter, only sort_order within each task.
  auto rows = set ? db_->queryAll(ctx,
                                  "SELECT e.task_uuid, e.emoji, e.sort_order, e.updated_at FROM json_each(?) j "
                                  "CROSS JOIN task_emojis e ON e.task_uuid = j.value CROSS JOIN tasks t ON t.uuid = "
                                  "e.task_uuid AND t.deleted_at IS NULL ORDER BY e.task_uuid, e.sort_order",
                                  {*set})
                  : db_->queryChunked(ctx,
                                      "SELECT e.task_uuid, e.emoji, e.sort_order, e.updated_at FROM task_emojis e "
                                      "CROSS JOIN tasks t ON t.uuid = e.task_uuid AND t.deleted_at IS NULL "
                                      "WHERE e.task_uuid IN ? ORDER BY e.task_uuid, e.sort_order",
                                      In(taskUUIDs));
  // Gathers query and row errors in one place, so both take the same log and return path.
  std::optional<base::Error> err;
  if (!rows) err = rows.error();
  if (rows) {
    for (const auto& r : *rows) {
      auto e = ReadRecord<domain::TaskEmoji>(ctx, r);
      if (!e) {
        err = e.error();
        break;
      }
      // The key is copied out of the record before push_back moves the record away.
      out[e->TaskUUID].push_back(std::move(*e));
    }
  }
  if (err) {
    tclog::WithContext(ctx).Error("tag_repo get emojis for tasks failed", "count",
                                  static_cast<int64_t>(taskUUIDs.size()), "error", *err);
    return base::Fail(*err);
  }
  return out;
}

// Has three outcomes: an error, nullopt when inTree answers false for the root, and a map
// otherwise. An empty map therefore means the subtree was read and has no emojis, while nullopt
// means this read gives no answer.
base::Result<std::optional<std::map<std::string, std::vector<domain::TaskEmoji>>>> TagRepo::GetEmojisForSubtree(
    const base::Ctx& ctx, std::string_view rootUUID) {
  // Ties of order fall to the emoji, as the read by list's sort meets them.
  std::map<std::string, std::vector<domain::TaskEmoji>> out;
  auto whole = inTree(ctx, rootUUID);
  // An inTree error is carried into st, so the query is skipped and the failure is logged below
  // with the others.
  base::Status st = whole ? base::Status{} : base::Status(base::Fail(whole.error()));
  // st must be tested first, because *whole holds a value only when inTree succeeded.
  if (st && !*whole) return std::nullopt;
  if (st)
    st = db_->each(ctx,
                   "SELECT e.task_uuid, e.emoji, e.sort_order, e.updated_at FROM task_ancestry a "
                   "CROSS JOIN task_emojis e ON e.task_uuid = a.task_uuid "
                   "CROSS JOIN tasks t ON t.uuid = e.task_uuid AND t.deleted_at IS NULL "
                   "WHERE a.ancestor_uuid = ? ORDER BY a.task_uuid, e.sort_order, e.emoji",
                   {rootUUID}, [&](const Row& r) -> base::Status {
                     auto e = ReadRecord<domain::TaskEmoji>(ctx, r);
                     if (!e) return base::Fail(e.error());
                     out[e->TaskUUID].push_back(std::move(*e));
                     return {};
                   });
  if (!st) {
    tclog::WithContext(ctx).Error("tag_repo get emojis for subtree failed", "rootTaskUUID", rootUUID, "error",
                                  st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Replaces the whole list, so an empty vector clears the task's emojis. The position in the vector
// becomes sort_order: three emojis get 0, 1 and 2, and a later call with one emoji leaves a single
// row at 0. One transaction covers both steps, so a failed insert does not cost the task its old
// list.
base::Status TagRepo::SetTaskEmojis(const base::Ctx& ctx, std::string_view taskUUID,
                                    const std::vector<std::string>& emojis) {
  return dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    // The old rows go first, so emojis kept from the previous list do not meet their own earlier
    // rows when inserted again.
    if (auto r = tx.exec(ctx, "DELETE FROM task_emojis WHERE task_uuid = ?", {taskUUID}); !r) {
      tclog::WithContext(ctx).Error("tag_repo set task emojis delete failed", "taskUUID", taskUUID, "error", r.error());
      return base::Fail(r.error());
    }
    // Read once, so all rows of one call carry the same updated_at.
    const int64_t now = domain::NowStorage(ctx);
    for (size_t i = 0; i < emojis.size(); ++i) {
      auto r = tx.exec(ctx, "INSERT INTO task_emojis (task_uuid, emoji, sort_order, updated_at) VALUES (?, ?, ?, ?)",
                       {taskUUID, emojis[i], static_cast<int64_t>(i), now});
      if (!r) {
        tclog::WithContext(ctx).Error("tag_repo set task emojis insert failed", "taskUUID", taskUUID, "emoji",
                                      emojis[i], "error", r.error());
        return base::Fail(r.error());
      }
    }
    return {};
  });
}

// Newest use comes first. In SQLite a limit of 0 gives no rows and a negative one lifts the limit.
base::Result<std::vector<std::string>> TagRepo::ListRecentEmojis(const base::Ctx& ctx, int64_t limit) {
  std::vector<std::string> out;
  auto st = db_->each(ctx, "SELECT emoji FROM emoji_recent WHERE deleted_at IS NULL ORDER BY last_used_at DESC LIMIT ?",
                      {limit}, [&](const Row& r) -> base::Status {
                        out.push_back(r.text(0));
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("tag_repo list recent emojis failed", "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Keeps one row per emoji: the first use inserts it, later uses only move last_used_at and
// updated_at. The emojis of one call share a single time, so their order among themselves in
// ListRecentEmojis is not defined by that column.
base::Status TagRepo::RecordEmojiUsage(const base::Ctx& ctx, const std::vector<std::string>& emojis) {
  if (emojis.empty()) return {};
  const int64_t now = domain::NowStorage(ctx);
  for (const auto& emoji : emojis) {
    // The fresh NanoId is used only if the emoji is new; on conflict the stored uuid and
    // created_at stay. An emoji listed twice in one call meets its own row the second time and
    // writes the same time again.
    auto r = db_->exec(ctx,
                       "INSERT INTO emoji_recent (uuid, emoji, last_used_at, created_at, updated_at, deleted_at) "
                       "VALUES (?, ?, ?, ?, ?, NULL) ON CONFLICT(emoji) DO UPDATE SET "
                       "last_used_at = excluded.last_used_at, updated_at = excluded.updated_at",
                       {base::NanoId(), emoji, now, now, now});
    // The first failure ends the loop, so the emojis after it are not recorded.
    if (!r) {
      tclog::WithContext(ctx).Error("tag_repo record emoji usage upsert failed", "emoji", emoji, "error", r.error());
      return base::Fail(r.error());
    }
  }
  return {};
}

}  // namespace vostrel::sqlite
