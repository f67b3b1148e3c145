/*
 * Stores and reads tasks and their change logs in SQLite. Reads build on shared select text, leave
 * out soft-deleted tasks and turn rows into domain objects through the tree-row scanners. A
 * whole-task edit first compares the task with its stored row, then writes the columns that differ
 * and syncs the references found in the description, in one transaction. The assignee setters work
 * on one column and follow a fixed order: let the clock observe the tasks' stamps, take a new
 * stamp, then write value and stamp together. Change logs go in singly or through a multi-row
 * insert that splits long lists.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

using namespace taskcols;

// Both assignee setters hand this list to stampFieldsTx, so a single change and a batch change
// stamp the same field name.
constexpr std::string_view kAssigneeFields[] = {"assignee_uuid"};

// The columns an edit of a whole task writes: all but the key and the stored
// roll-up. A read gives a leaf's progress as done-or-not, not as stored, so
// writing it back would change a synchronised field under its old stamp and
// leave the devices apart; only the roll-up and a pull write it.
std::vector<std::string_view> editedColumns() {
  std::vector<std::string_view> out;
  for (const auto& c : model::Table<domain::Task>::Columns())
    if (c.name != "id" && c.name != "progress") out.push_back(c.name);
  return out;
}

// Of those, the ones whose value differs from the stored row's, and the
// update time: a column left out of the SET list keeps every index over it
// and every trigger on it untouched (a title edit rewrote an entry in each of
// the task's twenty-odd indexes). A missing row gets them all, as before.
base::Result<std::vector<std::string_view>> changedColumnsTx(const base::Ctx& ctx, Executor& tx, domain::Task& task) {
  // The order of this list matters: it builds the SELECT below, and the loop further down reads
  // stored value i as the column names[i].
  std::vector<std::string_view> names = editedColumns();
  std::string list;
  for (std::string_view n : names) list += (list.empty() ? "" : ", ") + QuoteIdent(n);
  auto stored = tx.queryRow(ctx, "SELECT " + list + " FROM tasks WHERE id = ?", {task.ID});
  if (!stored) {
    // No stored row means nothing to compare with. This returns before PrepareUpdate, so the task
    // has not been touched here.
    if (stored.error().is(ErrNoRows)) return names;
    return base::Fail(stored.error());
  }
  // The values as the write would bind them.
  model::PrepareUpdate(ctx, task, tx.database().nowMs());
  std::vector<std::string_view> changed;
  // A title edit gives a list of two: the title and the update time. The update time goes in
  // whether or not it differs, so an edit that changes nothing else still moves it. FindColumn is
  // given names that came from the same table's Columns(), which is why its result is used
  // directly.
  for (size_t i = 0; i < names.size(); ++i) {
    const model::Column<domain::Task>* c = model::FindColumn<domain::Task>(names[i]);
    if (c->Has(model::kUpdateTime) || c->get(ctx, task) != stored->value(static_cast<int>(i)))
      changed.push_back(names[i]);
  }
  return changed;
}

}  // namespace

// Looks a task up by its uuid. A soft-deleted task gives ErrNotFound just like an unknown uuid,
// and that outcome is returned without an error log because callers may expect it; query and scan
// failures are logged.
base::Result<domain::Task> TaskRepo::GetByUUID(const base::Ctx& ctx, std::string_view uuid) {
  auto fail = [&](const base::Error& e) {
    tclog::WithContext(ctx).Error("task_repo get by uuid failed", "uuid", uuid, "error", e);
    return base::Fail(e);
  };
  auto rows = db_->query(ctx, singleTaskSelect() + " WHERE t.uuid = ? AND t.deleted_at IS NULL", {uuid});
  if (!rows) return fail(rows.error());
  auto t = scanTaskTreeRow(ctx, *rows);
  if (!t) return fail(t.error());
  // Two layers are tested in turn: the outer result says whether the scan worked, the inner one
  // whether there was a row. Swapping the tests would read the inner value of a failed result.
  if (!*t) return base::Fail(repository::ErrNotFound());
  return std::move(**t);
}

// The same lookup by row id, with the same split between a logged failure and an unlogged
// ErrNotFound.
base::Result<domain::Task> TaskRepo::GetByID(const base::Ctx& ctx, int64_t id) {
  auto fail = [&](const base::Error& e) {
    tclog::WithContext(ctx).Error("task_repo get by id failed", "id", id, "error", e);
    return base::Fail(e);
  };
  auto rows = db_->query(ctx, singleTaskSelect() + " WHERE t.id = ? AND t.deleted_at IS NULL", {id});
  if (!rows) return fail(rows.error());
  auto t = scanTaskTreeRow(ctx, *rows);
  if (!t) return fail(t.error());
  if (!*t) return base::Fail(repository::ErrNotFound());
  return std::move(**t);
}

// Lists live, unarchived tasks, newest first. Each filter that is set adds an AND clause; an empty
// string or an unset optional adds nothing, so a filter with nothing set returns them all.
base::Result<std::vector<domain::Task>> TaskRepo::GetAll(const base::Ctx& ctx, const repository::TaskFilter& f) {
  std::string where = " WHERE t.deleted_at IS NULL AND " + NotArchived(ctx, "t");
  // Values are matched to the question marks by position, so every clause below must add its binds
  // in the order its marks appear in the text.
  Binds binds;
  if (f.Status) {
    where += " AND t.status = ?";
    binds.add(*f.Status);
  }
  if (!f.Search.empty()) {
    // A search is a pattern: "%" and "_" in it keep their LIKE meaning (the text is bound, never spliced).
    // Without a wildcard or an ASCII letter (whose case LIKE folds) the
    // pattern is a plain substring, which instr() finds without LIKE's
    // character-by-character pattern walk.
    if (IsPlainSubstring(f.Search)) {
      where += " AND (instr(t.title, ?) > 0 OR instr(t.description, ?) > 0)";
      binds.add(f.Search).add(f.Search);
    } else {
      where += " AND (t.title LIKE ? OR t.description LIKE ?)";
      // A search for "a_b" becomes "%a_b%", which also finds "axb". The pattern is bound twice,
      // once for the title and once for the description.
      const std::string pattern = "%" + f.Search + "%";
      binds.add(pattern).add(pattern);
    }
  }
  // The bound is inclusive. A task without a start date drops out as soon as this filter is set,
  // since comparing NULL in SQL is never true.
  if (f.StartAfter) {
    where += " AND t.start_date >= ?";
    binds.add(f.StartAfter->UnixMilli());
  }
  // Inclusive as well, and it likewise drops tasks that have no due date.
  if (f.EndBefore) {
    where += " AND t.due_date <= ?";
    binds.add(f.EndBefore->UnixMilli());
  }
  // Three states: unset lists both kinds, true the starred tasks, false those stored with 0.
  if (f.Starred) {
    where += " AND t.star = ?";
    binds.add(*f.Starred ? 1 : 0);
  }
  if (!f.ProjectID.empty()) {
    where += " AND t.project_id = ?";
    binds.add(f.ProjectID);
  }
  if (!f.Assignee.empty()) {
    // The teammate uuid, or the assignee name that older versions stored.
    where += " AND (t.assignee_uuid = ? OR t.assignee = ?)";
    binds.add(f.Assignee).add(f.Assignee);
  }
  // A task has a dependency when a live link joins it to a live task in either direction, as the
  // one waiting or the one waited for. The bracket opened here closes at the end of the text, so
  // NOT covers both EXISTS tests; without it a false filter would negate the first alone.
  if (f.HasDep) {
    where += *f.HasDep ? " AND (" : " AND NOT (";
    where +=
        "EXISTS (SELECT 1 FROM task_dependencies d JOIN tasks p ON p.uuid = d.depends_on_uuid "
        "WHERE d.task_uuid = t.uuid AND d.deleted_at_ms IS NULL AND p.deleted_at IS NULL) "
        "OR EXISTS (SELECT 1 FROM task_dependencies d JOIN tasks p ON p.uuid = d.task_uuid "
        "WHERE d.depends_on_uuid = t.uuid AND d.deleted_at_ms IS NULL AND p.deleted_at IS NULL))";
  }
  std::string sql;
  // The row id breaks ties so that pages do not overlap.
  constexpr std::string_view kOrder = " ORDER BY t.created_at DESC, t.id DESC";
  where += kOrder;
  // A limit of zero or less means no paging, and the offset is then ignored. With paging, the
  // filters and the order move into the inner select that picks the ids. The order is repeated
  // outside because a join does not promise to keep the order of its subquery.
  if (f.Limit > 0) {
    // Bound, not written into the text: each page of the list of every task was a statement of
    // its own, and a connection kept each one compiled (a hundred of 28 KB at 100,000 tasks).
    where += " LIMIT ? OFFSET ?";
    // Limit 50 with offset 100 gives rows 101 to 150; a negative offset counts as 0. These two
    // binds come last because their marks close the inner select.
    binds.add(static_cast<int64_t>(f.Limit)).add(static_cast<int64_t>(std::max<int64_t>(f.Offset, 0)));
    // A page is picked from `tasks` alone and only its rows get the derived
    // columns, rather than every live task before the page is cut.
    sql = taskListSelect() + " JOIN (SELECT t.id AS page_id FROM tasks t" + where + ") page ON page.page_id = t.id" +
          std::string(kOrder);
  } else {
    sql = taskListSelect() + where;
  }
  auto rows = db_->query(ctx, sql, binds);
  if (!rows) {
    tclog::WithContext(ctx).Error("task_repo get all query failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  auto tasks = scanTaskTreeRows(ctx, *rows);
  if (!tasks) {
    tclog::WithContext(ctx).Error("task_repo get all scan failed", "error", tasks.error());
    return base::Fail(tasks.error());
  }
  return tasks;
}

// Creates the task as the root of its own tree. The task row, its references and its tree row
// share one transaction, so a failure in any step fails the whole create.
base::Status TaskRepo::Create(const base::Ctx& ctx, domain::Task& task) {
  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto log = tclog::WithContext(ctx);
    auto uuid = domain::NewNanoID();
    if (!uuid) {
      log.Error("task_repo create generate uuid failed", "error", uuid.error());
      return base::Fail(base::Errorf("generate task uuid: %w", uuid.error()));
    }
    // Replaces whatever uuid the caller had set. It must be in place before the inserts below,
    // which use it for the task, the references and the tree row.
    task.UUID = *uuid;
    // Zero points count as "not given" unless PointsGiven is set: an untouched 0 is stored as 0.1,
    // an explicit 0 stays 0.
    if (task.Points == 0 && !task.PointsGiven) task.Points = 0.1;
    if (auto s = Insert(ctx, tx, task); !s) {
      log.Error("task_repo create insert failed", "title", task.Title, "error", s.error());
      return s;
    }
    if (auto s = syncReferencesTx(ctx, tx, task.UUID, task.Description); !s) {
      log.Error("task_repo create sync references failed", "uuid", task.UUID, "error", s.error());
      return s;
    }
    // The new task is named as its own root and no parent is set. A later step that moves it under
    // another task has this row to work on.
    domain::TaskTreeInfo tree;
    tree.TaskUUID = task.UUID;
    tree.RootTaskUUID = task.UUID;
    if (auto s = Insert(ctx, tx, tree); !s) {
      log.Error("task_repo create tree insert failed", "uuid", task.UUID, "error", s.error());
      return s;
    }
    // Both rows are already written, so this changes the caller's object alone and gives it the
    // position of a fresh root.
    task.Depth = 0;
    task.SortOrder = 0;
    task.DisplayID = 0;
    return {};
  });
}

// Saves an edited task. The stored row is read inside the same transaction as the write, so no
// other writer can change it between the comparison and the update.
base::Status TaskRepo::Update(const base::Ctx& ctx, domain::Task& task) {
  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto columns = changedColumnsTx(ctx, tx, task);
    if (!columns) return base::Fail(columns.error());
    if (auto r = sqlite::UpdateColumns(ctx, tx, task, *columns); !r) {
      tclog::WithContext(ctx).Error("task_repo update failed", "id", task.ID, "error", r.error());
      return base::Fail(r.error());
    }
    // Runs even when the description did not change, and after the row is written, so references
    // always follow the description now stored.
    if (auto s = syncReferencesTx(ctx, tx, task.UUID, task.Description); !s) {
      tclog::WithContext(ctx).Error("task_repo update sync references failed", "uuid", task.UUID, "error", s.error());
      return s;
    }
    return {};
  });
}

// Does the same save as Update and adds a history entry in the same transaction, so an edit and
// its entry are kept or lost together.
base::Status TaskRepo::UpdateTaskWithChangeLog(const base::Ctx& ctx, domain::Task& task,
                                               domain::TaskChangeLog* changeLog) {
  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto log = tclog::WithContext(ctx);
    auto columns = changedColumnsTx(ctx, tx, task);
    if (!columns) return base::Fail(columns.error());
    if (auto r = sqlite::UpdateColumns(ctx, tx, task, *columns); !r) {
      log.Error("task_repo update task with change log save failed", "id", task.ID, "error", r.error());
      return base::Fail(r.error());
    }
    if (auto s = syncReferencesTx(ctx, tx, task.UUID, task.Description); !s) {
      log.Error("task_repo update task with change log sync references failed", "uuid", task.UUID, "error", s.error());
      return s;
    }
    // A null change log is allowed and means the task is saved without a history entry.
    if (changeLog) {
      if (auto s = Insert(ctx, tx, *changeLog); !s) {
        log.Error("task_repo update task with change log insert cl failed", "taskUUID", changeLog->TaskUUID, "error",
                  s.error());
        return s;
      }
    }
    return {};
  });
}

// A single statement needs no transaction of its own. The entry is passed by mutable reference, so
// preparing it for the insert may fill in fields of the caller's object.
base::Status TaskRepo::InsertChangeLog(const base::Ctx& ctx, domain::TaskChangeLog& cl) {
  if (auto s = Insert(ctx, *db_, cl); !s) {
    tclog::WithContext(ctx).Error("task_repo insert change log failed", "taskUUID", cl.TaskUUID, "error", s.error());
    return s;
  }
  return {};
}

// Stores a list of entries, dropping null ones and ones without an id with a log line for each. Of
// three entries where one is null and one has no id, one is stored and the call succeeds; if none
// remain it also succeeds.
base::Status TaskRepo::InsertChangeLogs(const base::Ctx& ctx, const std::vector<domain::TaskChangeLog*>& logs) {
  if (logs.empty()) return {};
  auto log = tclog::WithContext(ctx);
  std::vector<domain::TaskChangeLog*> keep;
  for (domain::TaskChangeLog* cl : logs) {
    if (!cl) {
      log.Error("task_repo insert change logs skipped nil entry");
      continue;
    }
    if (cl->ID.empty()) {
      log.Error("task_repo insert change logs skipped entry with empty id", "taskUUID", cl->TaskUUID);
      continue;
    }
    keep.push_back(cl);
  }
  if (keep.empty()) return {};
  // False asks for a plain insert, so a uuid that is already stored makes the call fail instead of
  // being passed over.
  if (auto st = insertChangeLogRows(ctx, keep, false); !st) {
    log.Error("task_repo insert change logs failed", "count", keep.size(), "error", st.error());
    return st;
  }
  return {};
}

// Writes the entries with as few statements as the variable limit allows. The list must hold no
// null pointer and must not be empty, since an empty one would leave VALUES without a row. With
// keepStored, an entry whose uuid exists is skipped and the stored row stays as it is.
base::Status TaskRepo::insertChangeLogRows(const base::Ctx& ctx, const std::vector<domain::TaskChangeLog*>& keep,
                                           bool keepStored) {
  using Table = model::Table<domain::TaskChangeLog>;
  // The name list, the marks and the binds are all built by walking this one list, which keeps
  // them in the same order.
  const auto cols = Table::Columns();
  std::string names;
  for (const auto& c : cols) {
    if (!names.empty()) names += ", ";
    names += QuoteIdent(c.name);
  }
  // The marks for one row, "(?, ?, ?)" for three columns, repeated for every entry in a statement.
  std::string rowMarks = "(";
  for (size_t i = 0; i < cols.size(); ++i) rowMarks += i ? ", ?" : "?";
  rowMarks += ")";
  const int64_t nowMs = db_->nowMs();
  // One statement for the whole list, as many as the variable limit allows.
  const size_t perStatement = std::max<size_t>(1, static_cast<size_t>(db_->maxVariables()) / cols.size());
  // Inserts the entries from "from" up to but not including "to" on the given executor, so the
  // same code serves the database itself and an open transaction.
  auto insertRange = [&](Executor& ex, size_t from, size_t to) -> base::Status {
    std::string sql = "INSERT INTO " + QuoteIdent(Table::kName) + " (" + names + ") VALUES ";
    Binds binds;
    for (size_t i = from; i < to; ++i) {
      // Must come before the column values are read below, so that whatever it fills in is what
      // gets bound. All entries share the one time taken above.
      model::PrepareCreate(ctx, *keep[i], nowMs);
      if (i > from) sql += ", ";
      sql += rowMarks;
      for (const auto& c : cols) binds.add(c.get(ctx, *keep[i]));
    }
    if (keepStored) sql += " ON CONFLICT(uuid) DO NOTHING";
    auto r = ex.exec(ctx, sql, binds);
    if (!r) return base::Fail(r.error());
    return {};
  };
  // A list that fits one statement is all-or-nothing by itself, so it goes without an explicit
  // transaction.
  if (keep.size() <= perStatement) return insertRange(*db_, 0, keep.size());
  return db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    // With 999 variables and 12 columns a statement takes 83 rows, so 200 entries run as 0 to 83,
    // 83 to 166 and 166 to 200. The lower bound of 1 on perStatement keeps this step from being
    // zero, which would loop forever.
    for (size_t from = 0; from < keep.size(); from += perStatement)
      if (auto s = insertRange(tx, from, std::min(keep.size(), from + perStatement)); !s) return s;
    return {};
  });
}

// Returns the history of one entity, newest first. An empty entity type stands for a task.
base::Result<std::vector<domain::TaskChangeLog>> TaskRepo::GetChangeLogs(const base::Ctx& ctx,
                                                                         std::string_view entityType,
                                                                         std::string_view entityUUID, int limit) {
  const std::string type = entityType.empty() ? std::string(domain::kEntityTask) : std::string(entityType);
  // The row id settles the order of entries written in the same millisecond, so repeated reads
  // agree.
  std::string tail = "WHERE entity_type = ? AND task_uuid = ? ORDER BY created_at DESC, id DESC";
  // A limit of zero or less returns everything. It is an int formatted with %d, so nothing but
  // digits can reach the statement text.
  if (limit > 0) tail += base::Sprintf(" LIMIT %d", limit);
  auto logs = Find<domain::TaskChangeLog>(ctx, *db_, tail, {type, entityUUID});
  if (!logs) {
    tclog::WithContext(ctx).Error("task_repo get change logs failed", "entityType", type, "entityUUID", entityUUID,
                                  "error", logs.error());
    return base::Fail(logs.error());
  }
  return logs;
}

// Removes the row for good rather than marking it. An id that matches nothing is still a success,
// because the affected count is not looked at.
base::Status TaskRepo::DeleteChangeLog(const base::Ctx& ctx, std::string_view id) {
  if (auto r = db_->exec(ctx, "DELETE FROM task_change_logs WHERE uuid = ?", {id}); !r) {
    tclog::WithContext(ctx).Error("task_repo delete change log failed", "id", id, "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

// Sets both dates on every listed live task and returns how many rows were updated. Both columns
// are written each time, so a caller that wants to keep one date must pass its current value.
base::Result<int64_t> TaskRepo::BatchUpdateDate(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                int64_t startMs, int64_t dueMs) {
  if (uuids.empty()) return 0;
  // Zero or less becomes NULL and clears the date: a start of 0 with a due time of 5000 leaves no
  // start date and a due date of 5000.
  const std::optional<int64_t> start = startMs > 0 ? std::optional(startMs) : std::nullopt;
  const std::optional<int64_t> due = dueMs > 0 ? std::optional(dueMs) : std::nullopt;
  int64_t changed = 0;
  // A list longer than one statement takes runs in one transaction all the same.
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    auto n = tx.execChunked(ctx,
                            "UPDATE tasks SET start_date = ?, due_date = ?, updated_at = ? "
                            "WHERE uuid IN ? AND deleted_at IS NULL",
                            In(uuids), {start, due, db_->nowMs()});
    if (!n) return base::Fail(n.error());
    changed = *n;
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error("task_repo batch update date failed", "count", uuids.size(), "error", st.error());
    return base::Fail(st.error());
  }
  return changed;
}

// Assigns a task or, with an unset or empty uuid, clears its assignee. An unknown or deleted task
// is not an error.
base::Status TaskRepo::SetTaskAssignee(const base::Ctx& ctx, std::string_view taskUUID,
                                       const std::optional<std::string>& assigneeUUID) {
  // An empty string is turned into NULL, so "nobody" has one stored form.
  const std::optional<std::string> value =
      assigneeUUID && !assigneeUUID->empty() ? assigneeUUID : std::optional<std::string>{};
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  // The clock must see the stamps the task already carries before it gives a new one. In a hybrid
  // logical clock that is what makes the new stamp sort after them; taken the other way round,
  // this change could look older than the one it replaces.
  if (auto s = observeTaskStamps(ctx, **clock, {std::string(taskUUID)}); !s) return s;
  const domain::HLC stamp = (*clock)->Now(ctx);
  // Made before the transaction opens, so a failure here ends the call with nothing written.
  auto changeID = domain::NewNanoID();
  if (!changeID) return base::Fail(changeID.error());
  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    auto r = tx.exec(ctx, "UPDATE tasks SET assignee_uuid = ?, updated_at = ? WHERE uuid = ? AND deleted_at IS NULL",
                     {value, db_->nowMs(), taskUUID});
    if (!r) {
      tclog::WithContext(ctx).Error("task_repo set assignee failed", "taskUUID", taskUUID, "error", r.error());
      return base::Fail(r.error());
    }
    // No live task matched, so there is no change to stamp.
    if (r->rowsAffected == 0) return {};
    // Shares the transaction with the UPDATE, so the new assignee is never stored under the old
    // stamp.
    return stampFieldsTx(ctx, tx, taskUUID, kAssigneeFields, stamp, *changeID);
  });
}

// Assigns many tasks in one transaction and returns the number of updates made. A uuid listed
// twice is updated and counted twice.
base::Result<int64_t> TaskRepo::BatchSetAssignee(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                 const std::optional<std::string>& assigneeUUID) {
  if (uuids.empty()) return 0;
  const std::optional<std::string> value =
      assigneeUUID && !assigneeUUID->empty() ? assigneeUUID : std::optional<std::string>{};
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  if (auto s = observeTaskStamps(ctx, **clock, uuids); !s) return base::Fail(s.error());
  // One stamp serves the whole batch, which is why the clock has observed every listed task first.
  // Change ids, by contrast, are made per task in the loop.
  const domain::HLC stamp = (*clock)->Now(ctx);
  int64_t changed = 0;
  auto st = runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    const int64_t now = db_->nowMs();
    for (const std::string& uuid : uuids) {
      auto r = tx.exec(ctx, "UPDATE tasks SET assignee_uuid = ?, updated_at = ? WHERE uuid = ? AND deleted_at IS NULL",
                       {value, now, uuid});
      if (!r) {
        tclog::WithContext(ctx).Error("task_repo batch set assignee failed", "taskUUID", uuid, "error", r.error());
        return base::Fail(r.error());
      }
      // Unknown and deleted tasks are passed over without a stamp or a change id, and the rest of
      // the batch goes on.
      if (r->rowsAffected == 0) continue;
      changed += r->rowsAffected;
      auto changeID = domain::NewNanoID();
      if (!changeID) return base::Fail(changeID.error());
      if (auto s = stampFieldsTx(ctx, tx, uuid, kAssigneeFields, stamp, *changeID); !s) return s;
    }
    return {};
  });
  // A failure reports the error and drops the count gathered so far, since the transaction did not
  // complete.
  if (!st) return base::Fail(st.error());
  return changed;
}

}  // namespace vostrel::sqlite
