/*
 * Undoes the latest journalled restore in two stages. PlanRestoreRollback reads the journal
 * against the present database and sorts each row into a deletion, a tombstone, a write-back, a
 * conflict or no action; applyRollbackLocal then carries that plan out in one transaction. The
 * stages share the plan alone, so whatever depends on the moment of writing (tag references, rows
 * already equal to their image) is judged again while applying. Within the transaction the order
 * matters: stamps are read before any write, links go before tags, numbers are freed before they
 * are written back, and counts, pending marks and roll-ups come last.
 */
#include "core/service/offline/restore_rollback.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/jsonread.h"
#include "core/repository/sqlite/offline/offline_source.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/task/mark_pending.h"
#include "core/service/offline/importer.h"
#include "core/service/offline/merge_apply.h"
#include "core/service/offline/merge_text.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// A missing column and a value with no text form both give an empty string, so callers test for
// empty and cannot tell the two apart.
std::string keyText(const KeyMap& key, const std::string& col) {
  auto it = key.find(col);
  if (it == key.end()) return {};
  return textOf(it->second).value_or("");
}

std::string printKey(const KeyMap& key) { return printRow(key); }

// The decoded before-images of the plan's numbering rows, in plan order.
base::Result<std::vector<std::pair<const RestoreRowRef*, KeyMap>>> taskTreeImages(const RestoreRollbackPlan& plan) {
  // The pointers refer to elements of plan.RestoreRows, so the result must not outlive the plan,
  // and the plan's list must not grow while it is in use.
  std::vector<std::pair<const RestoreRowRef*, KeyMap>> out;
  for (const auto& r : plan.RestoreRows) {
    if (r.Table != "task_tree") continue;
    auto img = decodeBeforeImage(r.BeforeJSON);
    // One unreadable image fails the whole list: skipping it would leave its number out of the
    // clearing that must come before the write-backs.
    if (!img)
      return base::Fail(
          base::Errorf("回滚腾空编号：解析 task_tree/%v 的 before_image 失败：%w", printKey(r.Key), img.error()));
    out.emplace_back(&r, std::move(*img));
  }
  return out;
}

// A task the undo tombstones may hold a number that a written-back row had
// before the restore (the backup's number had gone to a task made later):
// it gives the number up, as a deleted task does at the close-out, or the
// write-back would meet it on the unique number of its root.
base::Status freeNumbersWantedBack(const base::Ctx& ctx, sqlite::Executor& tx, const RestoreRollbackPlan& plan) {
  // Without tasks to tombstone there is nobody here who could be asked to give up a number, so the
  // images need not be decoded.
  if (plan.DeleteTasks.empty()) return {};
  auto images = taskTreeImages(plan);
  if (!images) return base::Fail(images.error());
  // Pairs of root and number, because a number is unique within its root: 5 under R1 and 5 under
  // R2 do not compete.
  std::set<std::pair<std::string, int64_t>> wanted;
  for (const auto& [row, img] : *images) {
    auto root = img.find("root_task_uuid");
    auto number = img.find("display_id");
    if (root == img.end() || number == img.end()) continue;
    const auto* rt = std::get_if<std::string>(&root->second);
    const auto* n = std::get_if<int64_t>(&number->second);
    // An image whose number or root is null holds another variant alternative, so get_if gives
    // null and the row asks for nothing.
    if (rt && n && !rt->empty()) wanted.insert({*rt, *n});
  }
  if (wanted.empty()) return {};
  auto rows = tx.queryChunked(ctx,
                              "SELECT task_uuid, root_task_uuid, display_id FROM task_tree "
                              "WHERE display_id IS NOT NULL AND task_uuid IN ?",
                              sqlite::In(plan.DeleteTasks));
  if (!rows) return base::Fail(base::Errorf("回滚：读本轮插入行的编号: %w", rows.error()));
  std::vector<std::string> holders;
  // For example, O had number 5 under R before the restore and inserted task N holds it now. The
  // image of O puts {R, 5} in the set, N matches and is cleared, and O can take 5 back.
  for (const auto& r : *rows)
    if (wanted.contains({r.text(1), r.int64(2)})) holders.push_back(r.text(0));
  if (holders.empty()) return {};
  // No stamp is set here; these tasks are all in DeleteTasks, which the caller passes to
  // markPending before the transaction ends.
  auto freed = tx.execChunked(ctx, "UPDATE task_tree SET display_id = NULL WHERE task_uuid IN ?", sqlite::In(holders));
  if (!freed) return base::Fail(base::Errorf("回滚：让出 %d 行编号: %w", holders.size(), freed.error()));
  return {};
}

// A task's host read of a child table; only the three tables with a
// task_uuid column and a uuid key may be named.
base::Result<std::optional<std::string>> rowHostTask(const base::Ctx& ctx, sqlite::Executor& db,
                                                     std::string_view table, const std::string& uuid) {
  // The table name goes into the SQL text rather than a bind, so it is checked against this fixed
  // list first.
  if (table != "task_drafts" && table != "task_comments" && table != "task_change_logs")
    return base::Fail(base::Errorf("回滚计划：%q 没有宿主任务列", table));
  auto r = db.queryRow(ctx, "SELECT task_uuid FROM " + sqlite::quoteIdent(table) + " WHERE uuid = ?", {uuid});
  if (!r) {
    // A row that is gone is an ordinary answer, kept apart from a failed read: the caller gets an
    // empty optional, not an error.
    if (r.error().is(sqlite::ErrNoRows)) return std::optional<std::string>();
    return base::Fail(base::Errorf("回滚计划：读 %s/%s 的宿主任务: %w", table, uuid, r.error()));
  }
  return std::optional<std::string>(r->text(0));
}

// Columns that say when and how a row was synced rather than what it holds.
bool bookkeepingColumn(std::string_view col) {
  // These columns are ignored in the comparison of writeBackChanges alone. restoreBeforeImage
  // still writes them back, except id and local_id, and the new stamps are laid over them
  // afterwards.
  return col == "id" || col == "local_id" || col == "hlc_ms" || col == "hlc_counter" || col == "hlc_node" ||
         col == "field_hlc" || col == "sync_state" || col == "sync_change_id" || col == "sync_block_reason" ||
         col == "updated_at" || col == "pushed_at_ms";
}

// Whether writing the before-image back would change what the row holds: a
// row the restore left as it was (only stamped, or written with the same
// values) is neither written nor counted, and keeps the stamps the server has.
base::Result<bool> writeBackChanges(const base::Ctx& ctx, sqlite::Executor& tx, const RestoreRowRef& row,
                                    KeyMap* current) {
  // Example: image {title: A, hlc_ms: 100} against a live row {title: A, hlc_ms: 250} gives false,
  // since only a bookkeeping column differs; a live title of B gives true.
  auto img = decodeBeforeImage(row.BeforeJSON);
  if (!img) return base::Fail(base::Errorf("%s/%v 的 before_image 解析失败：%w", row.Table, printKey(row.Key), img.error()));
  // Matches restoreBeforeImage, which writes nothing for an empty image.
  if (img->empty()) return false;
  auto now = selectRowJSON(ctx, tx, row.Table, row.Key);
  if (!now) return base::Fail(base::Errorf("回滚：读 %s/%v 的现状: %w", row.Table, printKey(row.Key), now.error()));
  // The row no longer exists, so the write-back will insert it. In this case current stays as the
  // caller passed it, which is why callers must look columns up rather than expect them.
  if (now->empty()) return true;
  auto cur = decodeBeforeImage(*now);
  if (!cur) return base::Fail(cur.error());
  if (current) *current = *cur;
  for (const auto& [col, v] : *img) {
    if (bookkeepingColumn(col)) continue;
    auto it = cur->find(col);
    if (it == cur->end()) continue;  // a column the live table no longer has
    if (!sameValue(it->second, v)) return true;
  }
  return false;
}

// The highest stamp the journal of the latest round holds in its images:
// a row the round stamped and a compaction then removed still counts.
base::Result<int64_t> journalStampFloor(const base::Ctx& ctx, sqlite::Executor& tx) {
  auto stampOf = [](const std::string& col) {
    // json_extract raises an error on malformed text, so the CASE tests json_valid first. An image
    // that is null, malformed or without a numeric hlc_ms counts as 0 and cannot lower the result.
    return "COALESCE(CASE WHEN json_valid(" + col + ") THEN CASE WHEN json_type(" + col +
           ", '$.hlc_ms') IN ('integer', 'real') THEN CAST(json_extract(" + col + ", '$.hlc_ms') AS INTEGER) END END, 0)";
  };
  // The inner MAX has two arguments and compares the two images of one row; the outer one is the
  // aggregate over rows. Images with 100 and 250 make that row count as 250, and an empty journal
  // gives 0.
  const std::string sql = "SELECT COALESCE(MAX(MAX(" + stampOf("before_json") + ", " + stampOf("after_json") +
                          ")), 0) FROM restore_op_row WHERE rolled_back_ms = 0";
  auto n = tx.scalar<int64_t>(ctx, sql);
  if (!n) return base::Fail(base::Errorf("回滚：读回滚点里的 HLC: %w", n.error()));
  return *n;
}

// Their journal key names the row and not its task, so the host has to be looked up. The list must
// stay equal to the one rowHostTask accepts, or the lookup fails with an error.
bool hostedByUUID(std::string_view table) {
  return table == "task_drafts" || table == "task_comments" || table == "task_change_logs";
}

// Builds the plan row by row. Each tasks row must go through taskRow before the first call of
// otherRow, because the child rows are judged by the restored and conflicted sets that taskRow
// fills.
struct Planner {
  const base::Ctx& ctx;
  sqlite::Db& db;
  RestoreRollbackPlan plan;
  // Tasks with a planned write-back. They will exist after the undo even if they are tombstoned
  // now, so hostDeleted does not hold their child rows back.
  std::set<std::string> restored;
  // Tasks changed after the restore was pushed. Their child rows are left as they are, so a task
  // keeps either its whole present state or none of it.
  std::set<std::string> conflicted;
  // Remembers the answer for each host, since many child rows can share one task.
  std::map<std::string, bool> deletedHost;
  // The same link can be journalled under both task_tags and entity_tags, while the plan needs the
  // pair once.
  std::set<std::pair<std::string, std::string>> tagPairs;
  std::set<std::pair<std::string, std::string>> writtenBack;

  // The first image of a row is its state before the round; a later one (a
  // compaction's delete after the restore's update) is an intermediate state
  // and would undo the first write-back.
  void addRestoreRow(const RestoreOpRow& row, const KeyMap& key) {
    // Relies on rows arriving in journal order. If row u has an update with image title A and then
    // a delete with image title B, the first insert into the set succeeds and plans A, and the
    // second is dropped.
    if (!writtenBack.insert({row.TableName, row.RowKey}).second) return;
    plan.RestoreRows.push_back({row.TableName, key, row.BeforeJSON});
  }

  base::Result<bool> hostConflicted(std::string_view table, const std::string& uuid) {
    // With no conflicted task the answer is known, which spares a query per row.
    if (conflicted.empty()) return false;
    auto h = rowHostTask(ctx, db, table, uuid);
    if (!h) return base::Fail(h.error());
    return *h && conflicted.contains(**h);
  }

  // An edge as it stands now. With found false the other fields hold nothing and must not be read
  // as an edge with empty ends.
  struct Edge {
    bool found = false;
    std::string task;
    std::string dependsOn;
    bool deleted = false;
  };
  base::Result<Edge> edge(const std::string& uuid) {
    auto r = db.queryRow(ctx,
                         "SELECT task_uuid, depends_on_uuid, deleted_at_ms IS NOT NULL FROM task_dependencies "
                         "WHERE uuid = ?",
                         {uuid});
    if (!r) {
      if (r.error().is(sqlite::ErrNoRows)) return Edge{};
      return base::Fail(r.error());
    }
    return Edge{true, r->text(0), r->text(1), r->int64(2) != 0};
  }

  // Chooses by the task's present state first and the journalled action second: row gone, row
  // tombstoned, row changed since the push, and otherwise untouched since the restore.
  base::Status taskRow(const RestoreOpRow& row) {
    auto key = splitRowKey(row.TableName, row.RowKey);
    if (!key) return base::Fail(key.error());
    const std::string uuid = keyText(*key, "uuid");
    auto cur = db.queryRow(ctx, "SELECT deleted_at IS NOT NULL, updated_at, title FROM tasks WHERE uuid = ?", {uuid});
    // Finding no row is one of the cases handled below; any other error stops the planning.
    if (!cur && !cur.error().is(sqlite::ErrNoRows)) return base::Fail(cur.error());
    const bool isInsert = row.Action == "insert";
    const bool isUpdate = row.Action == "update";
    if (!cur) {
      // An inserted task that is already gone needs no undo. For an update or a delete the missing
      // row is brought back from its image.
      if (isInsert) {
        ++plan.NoActionRows;
      } else {
        addRestoreRow(row, *key);
        restored.insert(uuid);
      }
      return {};
    }
    const bool deleted = cur->int64(0) != 0;
    // A journalled delete is let through here: its tombstone is what the restore itself may have
    // left, so the image is still a candidate for write-back.
    if (deleted && (isInsert || isUpdate)) {
      ++plan.NoActionRows;
      return {};
    }
    const int64_t updatedAt = cur->int64(1);
    // The comparison is strict and needs a recorded push: with PushedMS 1000 an updated_at of 1000
    // is still the restore's own state and 1001 is a later edit. With PushedMS 0 no task is
    // treated as conflicted.
    if (plan.Op.PushedMS > 0 && updatedAt > plan.Op.PushedMS) {
      conflicted.insert(uuid);
      // An updated task with a later edit is counted as needing no action and gives no conflict
      // entry; inserted and deleted ones are listed. In both cases the uuid is already in
      // conflicted, so the child rows follow.
      if (isUpdate) {
        ++plan.NoActionRows;
        return {};
      }
      model::OJson current;
      current["title"] = cur->text(2);
      current["updated_at"] = updatedAt;
      plan.Conflicts.push_back(
          {"tasks", uuid, "恢复之后被改过", base::GoJson(current), row.BeforeJSON, row.AfterJSON});
      return {};
    }
    if (isInsert) {
      // An insert has no earlier state to return to, so its undo is a tombstone; an update or
      // delete goes back to its image.
      plan.DeleteTasks.push_back(uuid);
    } else {
      addRestoreRow(row, *key);
      restored.insert(uuid);
    }
    return {};
  }

  // Undoes a row the restore created. Links, emojis, drafts and change logs are planned for
  // deletion, comments and dependency edges for a tombstone. A table without a branch here, such
  // as task_tree, adds nothing to the plan or its counts.
  base::Status insertRow(const RestoreOpRow& row, const KeyMap& key) {
    const std::string& t = row.TableName;
    auto addPair = [&](const std::string& task, const std::string& tag) {
      // Rows for (T1, G1) in both link tables yield one entry; applyRollbackLocal deletes the pair
      // from both tables for it.
      if (tagPairs.insert({task, tag}).second) plan.DeleteTagRows.push_back({task, tag});
    };
    if (t == "tags") {
      // Planned without any check, since whether a tag is still in use can be told only after the
      // links have been removed; applyRollbackLocal decides that.
      plan.DeleteTags.push_back(keyText(key, "uuid"));
    } else if (t == "task_tags") {
      if (conflicted.contains(keyText(key, "task_uuid"))) {
        ++plan.NoActionRows;
      } else {
        addPair(keyText(key, "task_uuid"), keyText(key, "tag_uuid"));
      }
    } else if (t == "entity_tags") {
      // Links of other entity types are left in place and are not counted as skipped either.
      if (keyText(key, "entity_type") != "task") return {};
      if (conflicted.contains(keyText(key, "entity_uuid"))) {
        ++plan.NoActionRows;
      } else {
        addPair(keyText(key, "entity_uuid"), keyText(key, "tag_uuid"));
      }
    } else if (t == "task_emojis") {
      if (conflicted.contains(keyText(key, "task_uuid"))) {
        ++plan.NoActionRows;
      } else {
        plan.DeleteEmojiRows.push_back({keyText(key, "task_uuid"), keyText(key, "emoji")});
      }
    } else if (hostedByUUID(t)) {
      const std::string uuid = keyText(key, "uuid");
      auto c = hostConflicted(t, uuid);
      if (!c) return base::Fail(c.error());
      if (*c) {
        ++plan.NoActionRows;
      } else if (t == "task_drafts") {
        plan.DeleteDraftRows.push_back(uuid);
      } else if (t == "task_comments") {
        plan.TombstoneComments.push_back(uuid);
      } else {
        plan.DeleteChangeLogs.push_back(uuid);
      }
    } else if (t == "task_dependencies") {
      const std::string uuid = keyText(key, "uuid");
      auto e = edge(uuid);
      if (!e) return base::Fail(e.error());
      // An edge belongs to two tasks, so a later edit at either end keeps it. One that is gone or
      // already tombstoned has nothing left to undo.
      if (!e->found || e->deleted || conflicted.contains(e->task) || conflicted.contains(e->dependsOn)) {
        ++plan.NoActionRows;
      } else {
        plan.TombstoneDeps.push_back({uuid, e->task, e->dependsOn});
      }
    }
    return {};
  }

  // Asks the question for updated and deleted child rows that insertRow asks inline for inserted
  // ones. Rows of tags have no host task and so never touch a conflict.
  base::Result<bool> touchesConflict(const std::string& t, const KeyMap& key) {
    if (conflicted.empty()) return false;
    if (t == "task_tags" || t == "task_tree" || t == "task_emojis") return conflicted.contains(keyText(key, "task_uuid"));
    if (t == "entity_tags")
      return keyText(key, "entity_type") == "task" && conflicted.contains(keyText(key, "entity_uuid"));
    if (hostedByUUID(t)) return hostConflicted(t, keyText(key, "uuid"));
    if (t == "task_dependencies") {
      auto e = edge(keyText(key, "uuid"));
      if (!e) return base::Fail(base::Errorf("回滚计划：读依赖边 %s 的端点: %w", keyText(key, "uuid"), e.error()));
      return e->found && (conflicted.contains(e->task) || conflicted.contains(e->dependsOn));
    }
    return false;
  }

  base::Result<bool> hostDeleted(const std::string& host) {
    // An empty host means that none was found, and that must not hold a row back.
    if (host.empty() || restored.contains(host)) return false;
    if (auto it = deletedHost.find(host); it != deletedHost.end()) return it->second;
    auto r = db.queryRow(ctx, "SELECT deleted_at IS NOT NULL FROM tasks WHERE uuid = ?", {host});
    bool deleted = false;
    // A task that is missing altogether is not counted as deleted; only a tombstone gives true.
    if (r) {
      deleted = r->int64(0) != 0;
    } else if (!r.error().is(sqlite::ErrNoRows)) {
      return base::Fail(base::Errorf("回滚计划：查宿主任务 %s 是否被删: %w", host, r.error()));
    }
    deletedHost[host] = deleted;
    return deleted;
  }

  // Tells whether a child row's host is tombstoned now and will stay so, in which case writing the
  // row back would attach it to a deleted task. One such host among several is enough.
  base::Result<bool> userDeletedHost(const std::string& t, const KeyMap& key, const std::string& before) {
    std::vector<std::string> hosts;
    auto image = [&]() -> base::Result<KeyMap> {
      auto img = decodeBeforeImage(before);
      if (!img) return base::Fail(base::Errorf("回滚计划：解析 %s/%v 的 before_image 失败：%w", t, printKey(key), img.error()));
      return img;
    };
    if (t == "task_tags" || t == "task_tree" || t == "task_emojis") {
      auto img = image();
      if (!img) return base::Fail(img.error());
      // The image and the key can both name the task; when they agree, the second lookup is
      // answered from the cache.
      hosts = {keyText(*img, "task_uuid"), keyText(key, "task_uuid")};
    } else if (t == "task_dependencies") {
      auto img = image();
      if (!img) return base::Fail(img.error());
      // Both ends count: an edge with one deleted end is not brought back.
      hosts = {keyText(*img, "task_uuid"), keyText(*img, "depends_on_uuid")};
    } else if (t == "entity_tags") {
      if (keyText(key, "entity_type") == "task") hosts = {keyText(key, "entity_uuid")};
    } else if (hostedByUUID(t)) {
      std::string host = keyText(key, "task_uuid");
      // The host is sought in the key, then in the image, then in the live row. An image that does
      // not decode is passed over here and the live row is asked instead, unlike in the branches
      // above, where it is an error.
      if (host.empty())
        if (auto img = decodeBeforeImage(before)) host = keyText(*img, "task_uuid");
      if (host.empty()) {
        auto h = rowHostTask(ctx, db, t, keyText(key, "uuid"));
        if (!h) return base::Fail(h.error());
        if (*h) host = **h;
      }
      hosts = {host};
    }
    for (const auto& h : hosts) {
      auto d = hostDeleted(h);
      if (!d) return base::Fail(d.error());
      if (*d) return true;
    }
    return false;
  }

  // The action insert goes its own way; any other action is treated as having an image to write
  // back. Conflicts are tested before deleted hosts, and a row stopped by either test is counted
  // once.
  base::Status otherRow(const RestoreOpRow& row) {
    auto key = splitRowKey(row.TableName, row.RowKey);
    if (!key) return base::Fail(key.error());
    if (row.Action == "insert") return insertRow(row, *key);
    auto touches = touchesConflict(row.TableName, *key);
    if (!touches) return base::Fail(touches.error());
    if (*touches) {
      ++plan.NoActionRows;
      return {};
    }
    auto gone = userDeletedHost(row.TableName, *key, row.BeforeJSON);
    if (!gone) return base::Fail(gone.error());
    if (*gone) {
      ++plan.NoActionRows;
      return {};
    }
    addRestoreRow(row, *key);
    return {};
  }
};

}  // namespace

void to_json(model::OJson& j, const RollbackConflict& c) {
  j["table"] = c.Table;
  j["row_key"] = c.RowKey;
  j["reason"] = c.Reason;
  j["current_val"] = c.CurrentVal;
  j["before_val"] = c.BeforeVal;
  j["after_val"] = c.AfterVal;
}

void to_json(model::OJson& j, const RestoreRollbackInfo& i) {
  j["available"] = i.Available;
  j["stale"] = i.Stale;
  j["stale_reason"] = i.StaleReason;
  j["op_uuid"] = i.OpUUID;
  j["finished_ms"] = i.FinishedMS;
  j["started_ms"] = i.StartedMS;
  j["inserted_tasks"] = i.InsertedTasks;
  j["inserted_tags"] = i.InsertedTags;
  j["removed_child_rows"] = i.RemovedChildRows;
  j["no_action_rows"] = i.NoActionRows;
  j["conflicts"] = i.Conflicts;
  // Null means that there is no restore point to describe, while an empty array means a plan
  // without conflicts: RestoreRollbackInfoOf sets the list whenever it has a plan.
  if (!i.ConflictRows) {
    j["conflict_rows"] = nullptr;
    return;
  }
  // The entries are built by hand, without the before and after values that the to_json of
  // RollbackConflict would add.
  j["conflict_rows"] = model::OJson::array();
  for (const auto& c : *i.ConflictRows) {
    model::OJson b;
    b["table"] = c.Table;
    b["row_key"] = c.RowKey;
    b["reason"] = c.Reason;
    b["current_val"] = c.CurrentVal;
    j["conflict_rows"].push_back(std::move(b));
  }
}

void to_json(model::OJson& j, const RestoreRollbackReport& r) {
  j["rolled_back_tasks"] = r.RolledBackTasks;
  j["removed_child_rows"] = r.RemovedChildRows;
  j["removed_tags"] = r.RemovedTags;
  j["restored_rows"] = r.RestoredRows;
  j["pushed"] = r.Pushed;
  j["no_action_rows"] = r.NoActionRows;
  j["local_only"] = r.LocalOnly;
  // Here an empty list is written as null, unlike conflict_rows above, so a reader of the report
  // must accept null for no conflicts.
  if (r.Conflicts.empty()) {
    j["conflicts"] = nullptr;
  } else {
    j["conflicts"] = model::OJson::array();
    for (const auto& c : r.Conflicts) j["conflicts"].push_back(c);
  }
  j["tombstones_cleared"] = r.TombstonesCleared;
  j["duplicates_repaired"] = r.DuplicatesRepaired;
  j["display_ids_filled"] = r.DisplayIDsFilled;
}

// Tables whose write-back needs new stamps. restoreBeforeImage refuses them unless the caller
// promises to restamp, so a table added here also needs a branch in restoreRowHosts and in
// restampRestoredSyncRow, which fail on names they do not know.
bool isSyncRollbackTable(std::string_view table) {
  return table == "tasks" || table == "task_tree" || table == "tags" || table == "entity_tags" ||
         table == "task_tags" || table == "task_dependencies" || table == "task_comments";
}

// The inverse of joining key columns with the byte 0x1f. The text "a", 0x1f, "b" gives two parts,
// "a" followed by the separator gives two with the second empty, and an empty text gives one empty
// part.
base::Result<KeyMap> splitRowKey(std::string_view table, std::string_view rowKey) {
  const auto* cols = restoreTableKeys(table);
  if (!cols) return base::Fail(base::Errorf("回滚记录里有未登记的表 %q", table));
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t p = rowKey.find('\x1f', start);
    parts.emplace_back(rowKey.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  // A wrong number of parts is refused, because a key with a column missing could match other rows
  // in the UPDATE built from it.
  if (parts.size() != cols->size())
    return base::Fail(base::Errorf("%s 的 row_key %q 有 %d 段，期望 %d 列", table, rowKey, parts.size(), cols->size()));
  KeyMap out;
  // The parts are taken in the order of the registered columns, and each value stays text.
  for (size_t i = 0; i < cols->size(); ++i) out[(*cols)[i]] = parts[i];
  return out;
}

// An empty map stands for no image. Blank text and an empty object both give it, whereas a JSON
// null or array is an error.
base::Result<KeyMap> decodeBeforeImage(std::string_view image) {
  const auto first = image.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return KeyMap{};
  model::Json j;
  try {
    j = base::ParseJson<model::Json>(image.substr(first));
  } catch (const std::exception& e) {
    return base::Fail(base::Error(e.what()));
  }
  if (!j.is_object()) return base::Fail(base::Error("json: cannot unmarshal non-object into map"));
  KeyMap out;
  for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = jsonToValue(*it);
  return out;
}

// Updates the row by its key and inserts it if it is missing; true means that a row was written.
// For an image {uuid, id, title, old} on a table without the column old, keyed by uuid, the update
// sets title alone.
base::Result<bool> restoreBeforeImage(const base::Ctx& ctx, sqlite::Executor& tx, std::string_view table,
                                      const KeyMap& key, std::string_view image, bool restampPromised) {
  auto img = decodeBeforeImage(image);
  if (!img) return base::Fail(base::Errorf("%s/%v 的 before_image 解析失败：%w", table, printKey(key), img.error()));
  const auto* cols = restoreTableKeys(table);
  if (!cols) return base::Fail(base::Errorf("before_image 里有未登记的表 %q", table));
  // Tested before the empty image, so a caller that forgot the promise fails whatever the image
  // holds.
  if (isSyncRollbackTable(table) && !restampPromised)
    return base::Fail(base::Errorf("写回 %s/%v：同步表的行级 update 需要补盖 HLC 与 Pending，调用方未声明补戳", table,
                                   printKey(key)));
  if (img->empty()) return false;
  // Only columns the live table has are written: an image from an older
  // layout may name columns that are gone.
  std::set<std::string> live;
  auto info = tx.queryAll(ctx, "SELECT name FROM pragma_table_info(?)", {table});
  if (!info) return base::Fail(base::Errorf("写回 %s/%v 失败：%w", table, printKey(key), info.error()));
  for (const auto& r : *info) live.insert(r.text(0));
  const std::set<std::string> keyCols(cols->begin(), cols->end());
  std::string set;
  std::string where;
  sqlite::Binds binds;
  for (const auto& [col, v] : *img) {
    if (col == "id" || col == "local_id" || keyCols.contains(col) || !live.contains(col)) continue;
    set += (set.empty() ? "" : ", ") + sqlite::quoteIdent(col) + " = ?";
    binds.add(v);
  }
  // An image with nothing but key, id or unknown columns writes nothing, and a missing row is not
  // inserted from it either.
  if (set.empty()) return false;
  for (const auto& c : *cols) {
    where += (where.empty() ? "" : " AND ") + sqlite::quoteIdent(c) + " = ?";
    // The key values are bound after the SET values, in the order in which the placeholders appear
    // in the statement.
    binds.add(keyText(key, c));
  }
  const std::string qt = sqlite::quoteIdent(table);
  auto r = tx.exec(ctx, "UPDATE " + qt + " SET " + set + " WHERE " + where, binds);
  if (!r) return base::Fail(base::Errorf("写回 %s/%v 失败：%w", table, printKey(key), r.error()));
  // SQLite counts matched rows even when the new values equal the old ones, so zero means that the
  // row does not exist.
  if (r->rowsAffected > 0) return true;
  std::map<std::string, model::DbValue> row;
  for (const auto& [col, v] : *img)
    if (col != "id" && col != "local_id" && live.contains(col)) row[col] = v;
  // Set after the image's columns, so the journal key wins if the image holds another value, and
  // the inserted row is the one the key names.
  for (const auto& c : *cols) row[c] = keyText(key, c);
  std::string names;
  std::string marks;
  sqlite::Binds ins;
  for (const auto& [col, v] : row) {
    names += (names.empty() ? "" : ", ") + sqlite::quoteIdent(col);
    marks += marks.empty() ? "?" : ", ?";
    ins.add(v);
  }
  auto w = tx.exec(ctx, "INSERT INTO " + qt + " (" + names + ") VALUES (" + marks + ")", ins);
  if (!w)
    return base::Fail(base::Errorf("插回 %s/%v 失败（可能是唯一键已被别的行占用）：%w", table, printKey(key), w.error()));
  return true;
}

// Names the task to mark pending for a written-back row that restampRestoredSyncRow does not
// stamp. Tags, comments and edges give no host because they get their own stamp.
base::Result<std::vector<std::string>> restoreRowHosts(std::string_view table, const KeyMap& key) {
  std::string host;
  if (table == "tasks") {
    host = keyText(key, "uuid");
  } else if (table == "task_tags" || table == "task_tree") {
    host = keyText(key, "task_uuid");
  } else if (table == "entity_tags") {
    if (keyText(key, "entity_type") == "task") host = keyText(key, "entity_uuid");
  } else if (table == "tags" || table == "task_comments" || table == "task_dependencies") {
    return std::vector<std::string>{};
  } else {
    // An unknown table is an error rather than an empty list; otherwise its rows would be written
    // back with nobody marking them.
    return base::Fail(base::Errorf("restoreRowHosts: 表 %q 没有登记宿主", table));
  }
  if (host.empty()) return std::vector<std::string>{};
  return std::vector<std::string>{host};
}

base::Status restampRestoredSyncRow(const base::Ctx& ctx, sqlite::Executor& tx, std::string_view table,
                                    const KeyMap& key, const domain::HLC& stamp, int64_t now) {
  const std::string uuid = keyText(key, "uuid");
  std::string_view label;
  std::string extra;
  if (table == "tags") {
    label = "回滚标签";
  } else if (table == "task_comments") {
    label = "回滚评论";
  } else if (table == "task_dependencies") {
    label = "回滚依赖边";
    // An edge also loses its old block reason, which the image may have brought back with the row.
    extra = ", sync_block_reason = ''";
  } else if (table == "tasks" || table == "task_tags" || table == "task_tree" || table == "entity_tags") {
    // These rows are marked through their host task at the end of the transaction. The stamp
    // passed in goes unused, which leaves a harmless gap in the sequence.
    return {};
  } else {
    return base::Fail(base::Errorf("restampRestoredSyncRow: 表 %q 没有登记补戳方式", table));
  }
  auto id = domain::NewNanoID();
  if (!id) return base::Fail(base::Errorf("%s %s：生成 change id: %w", label, uuid, id.error()));
  auto r = tx.exec(ctx,
                   "UPDATE " + sqlite::quoteIdent(table) +
                       " SET updated_at = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 1, "
                       "sync_change_id = ?" + extra + " WHERE uuid = ?",
                   {now, stamp.MS, stamp.Counter, stamp.Node, *id, uuid});
  if (!r) return base::Fail(base::Errorf("%s %s 补戳: %w", label, uuid, r.error()));
  // A tag that is back must not keep its tombstone, or the database would hold it both as present
  // and as deleted.
  if (table == "tags")
    if (auto d = tx.exec(ctx, "DELETE FROM tag_tombstones WHERE uuid = ?", {uuid}); !d)
      return base::Fail(base::Errorf("清标签墓碑 %s: %w", uuid, d.error()));
  return {};
}

// Drops empty and repeated uuids and those without a row, keeping the first order: [A, empty, B,
// A] with B missing gives [A]. Tombstoned tasks pass, as the query does not look at deleted_at,
// and they must, because their deletion has to be marked as well.
base::Result<std::vector<std::string>> filterExistingTasks(const base::Ctx& ctx, sqlite::Executor& tx,
                                                           const std::vector<std::string>& uuids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& u : uuids) {
    if (u.empty() || !seen.insert(u).second) continue;
    auto n = tx.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks WHERE uuid = ?", {u});
    if (!n) return base::Fail(base::Errorf("回滚：查待标脏任务 %s 是否还在: %w", u, n.error()));
    if (*n > 0) {
      out.push_back(u);
    } else {
      tclog::WithContext(ctx).Warn("restore rollback: 待标脏的任务已不在库里，跳过", "uuid", u);
    }
  }
  return out;
}

// Adds to the caller's set the tags still linked to the tombstoned tasks, so that their counts are
// worked out again.
base::Status collectTombstonedTaskTags(const base::Ctx& ctx, sqlite::Executor& tx,
                                       const std::vector<std::string>& uuids, std::set<std::string>& tags) {
  if (uuids.empty()) return {};
  // Chunked, so that a large undo never meets the variable limit.
  auto rows = tx.queryChunked(ctx, "SELECT DISTINCT tag_uuid FROM task_tags WHERE task_uuid IN ?", sqlite::In(uuids));
  if (!rows) return base::Fail(base::Errorf("回滚：读被墓碑任务的标签: %w", rows.error()));
  for (const auto& r : *rows) tags.insert(r.text(0));
  return {};
}

base::Result<RestoreRollbackPlan> PlanRestoreRollback(const base::Ctx& ctx, sqlite::Db& db,
                                                      const std::string& dbPath) {
  auto op = latestRestoreOp(ctx, db);
  if (!op) return base::Fail(op.error());
  // A journal whose latest op was already rolled back offers nothing to undo; earlier ops are not
  // considered.
  if (!*op || (*op)->State == kOpRolledBack) return base::Fail(ErrNoRestorePoint());
  Planner p{ctx, db, {}, {}, {}, {}, {}};
  p.plan.Op = **op;
  // The round is recognised by its start time in the snapshots beside the database. A missing or
  // different time marks the plan stale but still builds it, so it can be shown;
  // applyRollbackLocal refuses to run it.
  if (auto start = roundStartFromSnapshots(dbPath); !start) {
    p.plan.Stale = true;
    p.plan.StaleReason = "本机没有恢复前的快照，无法确认这是最近一轮";
  } else if (*start != p.plan.Op.StartedMS) {
    p.plan.Stale = true;
    p.plan.StaleReason = "本机快照与这个回滚点不是同一轮的（这之后还有过一次恢复）";
  }
  auto rows = restoreOpRows(ctx, db, p.plan.Op.UUID);
  if (!rows) return base::Fail(rows.error());
  // The tables of all rows are checked before any is planned, so an unregistered one fails the
  // plan at once.
  for (const auto& r : *rows) {
    if (!restoreTableKeys(r.TableName)) return base::Fail(base::Errorf("回滚记录里有未登记的表 %q", r.TableName));
  }
  // Two passes, because the journal may hold a child row before its task: in one pass a tag link
  // of T would be planned for removal before T was found to be conflicted.
  for (const auto& r : *rows)
    if (r.TableName == "tasks")
      if (auto s = p.taskRow(r); !s) return base::Fail(s.error());
  for (const auto& r : *rows)
    if (r.TableName != "tasks")
      if (auto s = p.otherRow(r); !s) return base::Fail(s.error());
  return std::move(p.plan);
}

base::Result<RestoreRollbackInfo> RestoreRollbackInfoOf(const base::Ctx& ctx, sqlite::Db& db,
                                                        const std::string& dbPath) {
  auto plan = PlanRestoreRollback(ctx, db, dbPath);
  if (!plan) {
    // Having no restore point is a normal state for the display, so it becomes a default info;
    // other errors are passed on.
    if (plan.error().is(ErrNoRestorePoint)) return RestoreRollbackInfo{};
    return base::Fail(plan.error());
  }
  RestoreRollbackInfo i;
  i.Available = true;
  i.Stale = plan->Stale;
  i.StaleReason = plan->StaleReason;
  i.OpUUID = plan->Op.UUID;
  i.FinishedMS = plan->Op.FinishedMS;
  i.StartedMS = plan->Op.StartedMS;
  i.InsertedTasks = static_cast<int64_t>(plan->DeleteTasks.size());
  // Planned numbers, not results. A tag still in use when the plan is applied is kept, so the
  // report may show fewer removed than announced here.
  i.InsertedTags = static_cast<int64_t>(plan->DeleteTags.size());
  i.RemovedChildRows = static_cast<int64_t>(plan->DeleteTagRows.size() + plan->DeleteEmojiRows.size() +
                                            plan->DeleteDraftRows.size() + plan->TombstoneDeps.size() +
                                            plan->TombstoneComments.size() + plan->DeleteChangeLogs.size());
  i.NoActionRows = plan->NoActionRows;
  i.Conflicts = static_cast<int64_t>(plan->Conflicts.size());
  i.ConflictRows = plan->Conflicts;
  return i;
}

// Names only the steps that did something. With 2 tasks undone and 3 rows written back the text is
// 本地已撤销 2 条任务、写回 3 行旧值.
std::string rollbackLocalClause(const RestoreRollbackReport& r) {
  std::vector<std::string> parts;
  if (r.RolledBackTasks > 0) parts.push_back(base::Sprintf("撤销 %d 条任务", r.RolledBackTasks));
  if (r.RemovedChildRows > 0) parts.push_back(base::Sprintf("清理 %d 条关联记录", r.RemovedChildRows));
  if (r.RemovedTags > 0) parts.push_back(base::Sprintf("删除 %d 个标签", r.RemovedTags));
  if (r.RestoredRows > 0) parts.push_back(base::Sprintf("写回 %d 行旧值", r.RestoredRows));
  if (parts.empty()) {
    // Rows that needed no action are mentioned only when nothing else was done.
    if (r.NoActionRows <= 0) return "本地没有需要撤销的行";
    return base::Sprintf("本地本轮没有要动的行（%d 条已无需处理）", r.NoActionRows);
  }
  std::string out = "本地已";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "、" : "") + parts[i];
  return out;
}

// The tasks whose number a write-back would set, sorted and without repeats. An image with a null
// display_id counts too, since the column is still written.
base::Result<std::vector<std::string>> rollbackDisplayWriteUUIDs(const base::Ctx&, const RestoreRollbackPlan& plan) {
  auto images = taskTreeImages(plan);
  if (!images) return base::Fail(images.error());
  std::set<std::string> out;
  for (const auto& [row, img] : *images) {
    if (!img.contains("display_id")) continue;
    std::string uuid = keyText(row->Key, "task_uuid");
    if (uuid.empty()) uuid = keyText(img, "task_uuid");
    if (!uuid.empty()) out.insert(uuid);
  }
  return std::vector<std::string>(out.begin(), out.end());
}

// Collects the roots named by the numbering images and the present roots of the tasks to be
// tombstoned.
base::Result<std::vector<std::string>> rollbackDisplayRoots(const base::Ctx& ctx, sqlite::Executor& db,
                                                            const RestoreRollbackPlan& plan) {
  std::set<std::string> roots;
  for (const auto& r : plan.RestoreRows) {
    if (r.Table != "task_tree") continue;
    auto img = decodeBeforeImage(r.BeforeJSON);
    if (!img)
      return base::Fail(base::Errorf("回滚：解析 task_tree/%v 的 before_image 失败：%w", printKey(r.Key), img.error()));
    if (auto it = img->find("root_task_uuid"); it != img->end())
      if (auto* t = std::get_if<std::string>(&it->second); t && !t->empty()) roots.insert(*t);
  }
  if (!plan.DeleteTasks.empty()) {
    auto rows = db.queryChunked(ctx, "SELECT DISTINCT root_task_uuid FROM task_tree WHERE task_uuid IN ?",
                                sqlite::In(plan.DeleteTasks));
    if (!rows) return base::Fail(base::Errorf("回滚：读本轮插入行的根: %w", rows.error()));
    for (const auto& r : *rows)
      if (auto t = r.text(0); !t.empty()) roots.insert(t);
  }
  // When the plan names no root, the roots of all live tasks are taken instead, so an empty result
  // means that there are none.
  if (roots.empty()) {
    auto rows = db.queryAll(ctx,
                            "SELECT DISTINCT tt.root_task_uuid FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid "
                            "WHERE t.deleted_at IS NULL");
    if (!rows) return base::Fail(base::Errorf("回滚：读回滚涉及到的根: %w", rows.error()));
    for (const auto& r : *rows)
      if (auto t = r.text(0); !t.empty()) roots.insert(t);
  }
  return std::vector<std::string>(roots.begin(), roots.end());
}

base::Result<RollbackCounts> applyRollbackLocal(const base::Ctx& ctx, sqlite::Db& db,
                                                const RestoreRollbackPlan& plan, const StepProbe& probe) {
  // Refused before the transaction opens, as the images of another round would overwrite newer
  // data.
  if (plan.Stale) return base::Fail(base::Errorf("回滚计划已过期，拒绝执行：%s", plan.StaleReason));
  const int64_t now = domain::NowStorage(ctx);
  RollbackCounts counts;
  auto st = db.transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    // Starts from zero on each run of the body, so nothing is counted twice should it be run
    // again.
    counts = {};
    // This local variable does not hide the namespace in base::Fail: a name before :: is looked up
    // among namespaces and types only.
    auto base = tx.scalar<int64_t>(ctx,
                                   "SELECT MAX(m) FROM (SELECT COALESCE(MAX(hlc_ms), 0) AS m FROM tasks UNION ALL "
                                   "SELECT COALESCE(MAX(hlc_ms), 0) FROM task_dependencies UNION ALL "
                                   "SELECT COALESCE(MAX(hlc_ms), 0) FROM tags UNION ALL "
                                   "SELECT COALESCE(MAX(hlc_ms), 0) FROM tag_tombstones UNION ALL "
                                   "SELECT COALESCE(MAX(hlc_ms), 0) FROM task_comments)");
    if (!base) return base::Fail(base::Errorf("回滚：读 HLC 基线: %w", base.error()));
    auto journalled = journalStampFloor(ctx, tx);
    if (!journalled) return base::Fail(journalled.error());
    // Every stamp of the undo lies above every stamp the restore wrote, read
    // before any write (the write-back puts older stamps back), and carries
    // this device's node, so no write of the undo ties with one of the restore.
    const int64_t floor = std::max(*base, *journalled);
    auto node = sqlite::ensureSyncNodeID(ctx, tx);
    if (!node) return base::Fail(base::Errorf("回滚：读本机节点: %w", node.error()));
    int64_t counter = 0;
    // Raises the millisecond part by one for each stamp and keeps the HLC counter at 0. From a
    // floor of 1000 the stamps are 1001, 1002 and so on, so no two writes of the undo share one.
    auto next = [&] { return domain::HLC{floor + ++counter, 0, *node}; };
    // Tags whose counts may have changed. They are recomputed together after the last write to the
    // links.
    std::set<std::string> recount;
    // Tasks that really lost a link. Those that survive the undo must be marked pending, as the
    // deleted link leaves no row of its own to carry a stamp.
    std::set<std::string> tagTouched;
    for (const auto& t : plan.DeleteTagRows) {
      auto r = tx.exec(ctx, "DELETE FROM task_tags WHERE task_uuid = ? AND tag_uuid = ?", {t.TaskUUID, t.TagUUID});
      if (!r) return base::Fail(base::Errorf("回滚 task_tags %s/%s: %w", t.TaskUUID, t.TagUUID, r.error()));
      recount.insert(t.TagUUID);
      // A pair counts once, by its task_tags row; the matching entity_tags row is removed without
      // being counted.
      counts.childRows += r->rowsAffected;
      if (auto e = tx.exec(ctx, "DELETE FROM entity_tags WHERE entity_type = 'task' AND entity_uuid = ? AND tag_uuid = ?",
                           {t.TaskUUID, t.TagUUID});
          !e)
        return base::Fail(base::Errorf("回滚 entity_tags %s/%s: %w", t.TaskUUID, t.TagUUID, e.error()));
      if (r->rowsAffected > 0) tagTouched.insert(t.TaskUUID);
    }
    for (const auto& uuid : plan.DeleteTasks) {
      // Sets deleted_at alone. The stamp and the pending state come from markPending near the end,
      // which is given these uuids.
      auto r = tx.exec(ctx, "UPDATE tasks SET deleted_at = ? WHERE uuid = ?", {now, uuid});
      if (!r) return base::Fail(base::Errorf("回滚墓碑 %s: %w", uuid, r.error()));
      counts.tasks += r->rowsAffected;
      // A tombstoned task is marked through DeleteTasks already, so it leaves the set of surviving
      // hosts.
      tagTouched.erase(uuid);
    }
    std::vector<std::string> liveTouched;
    for (const auto& uuid : tagTouched) {
      auto n = tx.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks WHERE uuid = ? AND deleted_at IS NULL", {uuid});
      if (!n) return base::Fail(base::Errorf("回滚：查宿主任务 %s 是否存活: %w", uuid, n.error()));
      if (*n > 0) liveTouched.push_back(uuid);
    }
    // Tombstones one row and stamps it in the same statement. A row that does not match adds
    // nothing to the count, though its stamp is used up.
    auto tombstone = [&](std::string_view table, std::string_view label, const std::string& uuid,
                         std::string_view onlyLive) -> base::Status {
      auto id = domain::NewNanoID();
      if (!id) return base::Fail(base::Errorf("%s %s：生成 change id: %w", label, uuid, id.error()));
      const domain::HLC stamp = next();
      const std::string col = table == "task_dependencies" ? "deleted_at_ms" : "deleted_at";
      auto r = tx.exec(ctx,
                       "UPDATE " + sqlite::quoteIdent(table) + " SET " + col +
                           " = ?, updated_at = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 1, "
                           "sync_change_id = ? WHERE uuid = ?" + std::string(onlyLive),
                       {now, now, stamp.MS, stamp.Counter, stamp.Node, *id, uuid});
      if (!r) return base::Fail(base::Errorf("%s %s: %w", label, uuid, r.error()));
      counts.childRows += r->rowsAffected;
      return {};
    };
    for (const auto& d : plan.TombstoneDeps)
      if (auto s = tombstone("task_dependencies", "回滚依赖边", d.UUID, ""); !s) return s;
    // The planner does not look at whether a comment was deleted meanwhile, so the condition here
    // keeps an earlier deletion time. Edges need none, as deleted ones were left out of the plan.
    for (const auto& c : plan.TombstoneComments)
      if (auto s = tombstone("task_comments", "回滚评论", c, " AND deleted_at IS NULL"); !s) return s;
    for (const auto& e : plan.DeleteEmojiRows) {
      auto r = tx.exec(ctx, "DELETE FROM task_emojis WHERE task_uuid = ? AND emoji = ?", {e.TaskUUID, e.Emoji});
      if (!r) return base::Fail(base::Errorf("回滚 emoji %s/%s: %w", e.TaskUUID, e.Emoji, r.error()));
      counts.childRows += r->rowsAffected;
    }
    for (const auto& d : plan.DeleteDraftRows) {
      auto r = tx.exec(ctx, "DELETE FROM task_drafts WHERE uuid = ?", {d});
      if (!r) return base::Fail(base::Errorf("回滚草稿 %s: %w", d, r.error()));
      counts.childRows += r->rowsAffected;
    }
    for (const auto& l : plan.DeleteChangeLogs) {
      auto r = tx.exec(ctx, "DELETE FROM task_change_logs WHERE uuid = ?", {l});
      if (!r) return base::Fail(base::Errorf("回滚变更记录 %s: %w", l, r.error()));
      counts.childRows += r->rowsAffected;
    }
    for (const auto& tag : plan.DeleteTags) {
      // Counted after the links of this round were deleted, so whatever remains comes from
      // elsewhere. One remaining reference keeps the tag.
      auto refs = tx.scalar<int64_t>(ctx,
                                     "SELECT (SELECT COUNT(*) FROM task_tags WHERE tag_uuid = ?) + (SELECT COUNT(*) "
                                     "FROM entity_tags WHERE tag_uuid = ? AND deleted_at IS NULL)",
                                     {tag, tag});
      if (!refs) return base::Fail(base::Errorf("回滚标签 %s：查引用数: %w", tag, refs.error()));
      if (*refs >= 1) continue;
      // The tombstone keeps the name and color, so they must be read before the tag row is
      // deleted.
      auto row = tx.queryRow(ctx, "SELECT name, color FROM tags WHERE uuid = ?", {tag});
      if (!row) {
        if (row.error().is(sqlite::ErrNoRows)) continue;
        return base::Fail(base::Errorf("回滚标签 %s：读 name/color: %w", tag, row.error()));
      }
      auto id = domain::NewNanoID();
      if (!id) return base::Fail(base::Errorf("回滚标签 %s：生成 change id: %w", tag, id.error()));
      const domain::HLC stamp = next();
      if (auto w = tx.exec(ctx,
                           "INSERT OR REPLACE INTO tag_tombstones (uuid, name, color, deleted_at, hlc_ms, hlc_counter, "
                           "hlc_node, sync_state, sync_change_id) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)",
                           {tag, row->text(0), row->text(1), now, stamp.MS, stamp.Counter, stamp.Node, *id});
          !w)
        return base::Fail(base::Errorf("回滚标签墓碑 %s: %w", tag, w.error()));
      auto d = tx.exec(ctx, "DELETE FROM tags WHERE uuid = ?", {tag});
      if (!d) return base::Fail(base::Errorf("回滚标签 %s: %w", tag, d.error()));
      counts.tags += d->rowsAffected;
    }
    // Which write-backs change something, judged before any number is freed.
    std::vector<bool> changes(plan.RestoreRows.size(), false);
    std::set<std::string> changedTrees;
    // Tasks whose parents need their roll-up worked out again; it begins with the tombstoned ones.
    std::vector<std::string> rollUp = plan.DeleteTasks;
    for (size_t i = 0; i < plan.RestoreRows.size(); ++i) {
      const auto& row = plan.RestoreRows[i];
      KeyMap current;
      auto c = writeBackChanges(ctx, tx, row, &current);
      if (!c) return base::Fail(c.error());
      changes[i] = *c;
      if (!*c || row.Table != "task_tree") continue;
      changedTrees.insert(keyText(row.Key, "task_uuid"));
      // The present parent is noted before the write-back replaces it. If the restore moved a task
      // from P1 to P2, the image holds P1, and afterwards the task's row no longer leads to P2,
      // which is losing the child.
      if (auto p = current.find("parent_task_uuid"); p != current.end())
        if (auto t = textOf(p->second); t && !t->empty()) rollUp.push_back(*t);
    }
    auto writes = rollbackDisplayWriteUUIDs(ctx, plan);
    if (!writes) return base::Fail(writes.error());
    // Rows that will not be written back keep their number; once cleared, nothing would give it
    // back.
    std::erase_if(*writes, [&](const std::string& u) { return !changedTrees.contains(u); });
    if (!writes->empty()) {
      // Needed for swaps. If A holds 2 and wants 1 while B holds 1 and wants 2, writing A first
      // would meet B on the unique number; with both cleared, either order works.
      auto r = tx.execChunked(ctx, "UPDATE task_tree SET display_id = NULL WHERE task_uuid IN ?", sqlite::In(*writes));
      if (!r) return base::Fail(base::Errorf("回滚：腾空 %d 行编号: %w", writes->size(), r.error()));
    }
    if (auto s = freeNumbersWantedBack(ctx, tx, plan); !s) return s;
    std::vector<std::string> hosts;
    for (size_t i = 0; i < plan.RestoreRows.size(); ++i) {
      const auto& row = plan.RestoreRows[i];
      if (!changes[i]) continue;
      const bool synced = isSyncRollbackTable(row.Table);
      std::vector<std::string> rowHosts;
      if (synced) {
        auto h = restoreRowHosts(row.Table, row.Key);
        if (!h) return base::Fail(h.error());
        rowHosts = std::move(*h);
      }
      // Passing synced makes the promise that restoreBeforeImage asks for. The hosts gathered here
      // and the restamp just below keep it.
      auto written = restoreBeforeImage(ctx, tx, row.Table, row.Key, row.BeforeJSON, synced);
      if (!written) return base::Fail(written.error());
      // A row that was not written is neither counted nor marked, and takes no stamp.
      if (!*written) continue;
      ++counts.restoredRows;
      hosts.insert(hosts.end(), rowHosts.begin(), rowHosts.end());
      if (synced)
        if (auto s = restampRestoredSyncRow(ctx, tx, row.Table, row.Key, next(), now); !s) return s;
      if (row.Table == "tags") recount.insert(keyText(row.Key, "uuid"));
      if (row.Table == "task_tags")
        if (auto t = keyText(row.Key, "tag_uuid"); !t.empty()) recount.insert(t);
    }
    // Runs after the write-backs, so that links they brought back to a tombstoned task are found
    // as well.
    if (auto s = collectTombstonedTaskTags(ctx, tx, plan.DeleteTasks, recount); !s) return s;
    if (auto s = recomputeTagCountsTx(ctx, tx, recount); !s) return base::Fail(base::Errorf("回滚：%w", s.error()));
    // Three sources are joined: tombstoned tasks, live tasks that lost a link, and hosts of
    // written-back rows. They may overlap; filterExistingTasks removes the repeats.
    std::vector<std::string> pending = plan.DeleteTasks;
    pending.insert(pending.end(), liveTouched.begin(), liveTouched.end());
    pending.insert(pending.end(), hosts.begin(), hosts.end());
    auto existing = filterExistingTasks(ctx, tx, pending);
    if (!existing) return base::Fail(existing.error());
    // Passes the highest stamp handed out so far: with a floor of 1000 and three calls of next,
    // that is 1003. It has to come after the last call of next.
    if (auto s = sqlite::markPending(ctx, tx, *existing, floor + counter); !s)
      return base::Fail(base::Errorf("回滚：标脏 %d 个任务: %w", existing->size(), s.error()));
    // The hosts join with their restored place in the tree, so the roll-up must follow the
    // write-backs.
    rollUp.insert(rollUp.end(), hosts.begin(), hosts.end());
    if (auto s = rollUpMergedTasksTx(ctx, tx, std::move(rollUp)); !s) return base::Fail(base::Errorf("回滚：%w", s.error()));
    // The probe runs last, still inside the transaction, and its status becomes that of the body,
    // so an error from it fails the whole undo.
    if (probe) return probe("rollback:local");
    return {};
  });
  if (!st) return base::Fail(st.error());
  return counts;
}

}  // namespace vostrel::service
