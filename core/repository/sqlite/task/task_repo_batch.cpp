// Reads of many tasks at once, a chunk of keys per statement, for callers
// that would otherwise read them one statement per task.
#include <algorithm>
#include <string>

#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

using namespace taskcols;

// Well under SQLite's limit of bound variables.
constexpr size_t kKeysPerStatement = 500;

// Runs fn on consecutive slices of at most kKeysPerStatement keys, in the order given, and stops
// at the first failure, whose status it returns. 1200 keys make calls of 500, 500 and 200. An
// empty list makes no call at all and counts as success, so a caller with no keys never reaches
// the database. What fn gathered before a failure stays where fn put it, which is why the callers
// return the error instead of their vector.
template <class T, class Fn>
base::Status inChunks(const std::vector<T>& keys, Fn&& fn) {
  for (size_t at = 0; at < keys.size(); at += kKeysPerStatement) {
    const size_t end = std::min(keys.size(), at + kKeysPerStatement);
    // A copy of the slice, which lives only until fn returns; a callback must not keep references
    // into it.
    std::vector<T> chunk(keys.begin() + static_cast<std::ptrdiff_t>(at),
                         keys.begin() + static_cast<std::ptrdiff_t>(end));
    if (auto s = fn(chunk); !s) return s;
  }
  return {};
}

// A statement over json_each(?) of a set of keys stays prepared, where one
// over "IN ?" is compiled anew for every list (most of a read of a few
// hundred keys).
std::string NumberSet(const std::vector<int64_t>& numbers) {
  // {3, 7} becomes "[3,7]" and an empty list "[]", which json_each turns into no rows. Integers
  // need no escaping, so the text can be put together by hand.
  std::string out = "[";
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(numbers[i]);
  }
  out += ']';
  return out;
}

}  // namespace

// Appends to out without clearing it, so the calls made for successive chunks add up to one
// result. The statement has to select the kTaskAndTree columns, because the scan reads them by
// that layout. If a row fails to scan, its half-filled task is already at the end of out, so out
// is of use only when the status is a success.
base::Status TaskRepo::readTaskAndTreeRows(const base::Ctx& ctx, std::string_view sql, const Binds& binds,
                                           std::vector<domain::Task>& out) {
  auto rows = db_->query(ctx, sql, binds);
  if (!rows) return base::Fail(rows.error());
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(more.error());
    // The outer result carries a failure to step; the bool inside it is false once the rows have
    // run out.
    if (!*more) break;
    domain::Task& t = out.emplace_back();
    if (auto s = scanTaskAndTreeColumns(rows->row(), t); !s) return base::Fail(s.error());
    // Has to follow the scan, since it works on the task the row has just filled.
    fixRootDisplayID(ctx, t);
  }
  return {};
}

// Uuids with no live task are left out without an error, so the result can be shorter than the
// list and its positions don't match it; match rows by their UUID. No order is set. A live uuid
// that stands both at position 0 and at position 500 falls into two chunks and is returned twice.
base::Result<std::vector<domain::Task>> TaskRepo::GetByUUIDs(const base::Ctx& ctx,
                                                             const std::vector<std::string>& uuids) {
  // "+": each uuid looked up on its index, not a walk of every live task.
  static const std::string& sql =
      *new std::string("SELECT " + std::string(kTaskAndTree) + std::string(kFromTaskAndTree) +
                       " WHERE t.uuid IN ? AND +t.deleted_at IS NULL");
  // In SQLite a CROSS JOIN fixes the left table as the outer loop, so the keys of the set drive
  // the read and tasks is probed for each one. The columns are the same as in the statement above,
  // which lets one row reader serve both.
  static const std::string& setSql =
      *new std::string("SELECT " + std::string(kTaskAndTree) +
                       " FROM json_each(?) j CROSS JOIN tasks t ON t.uuid = j.value"
                       " LEFT JOIN task_tree tt ON t.uuid = tt.task_uuid WHERE +t.deleted_at IS NULL");
  std::vector<domain::Task> out;
  out.reserve(uuids.size());
  auto st = inChunks(uuids, [&](const std::vector<std::string>& chunk) -> base::Status {
    // Chosen for each chunk: when no JSON set can be had for it, the same keys go through the IN
    // list instead. Both forms filter deleted tasks alike.
    const std::optional<std::string> set = PlainJsonSet(chunk);
    return set ? readTaskAndTreeRows(ctx, setSql, {*set}, out) : readTaskAndTreeRows(ctx, sql, {In(chunk)}, out);
  });
  if (!st) {
    tclog::WithContext(ctx).Error("task_repo get by uuids failed", "uuids", uuids.size(), "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// The tasks returned are partly filled: fields outside kColumns keep their default values, so they
// must not be taken for full tasks or saved back. Missing, deleted and repeated uuids behave as in
// GetByUUIDs.
base::Result<std::vector<domain::Task>> TaskRepo::GetExportFieldsByUUIDs(const base::Ctx& ctx,
                                                                         const std::vector<std::string>& uuids) {
  // GetByUUIDs' rows, cut to the columns an export writes: the 28 columns'
  // texts decoded and dropped again were a third of an export's reading.
  static constexpr std::string_view kColumns =
      "t.uuid, t.title, t.description, t.status, t.start_date, t.due_date, t.points_centi, tt.parent_task_uuid, "
      "COALESCE(tt.depth, 0), tt.display_id, tt.did_offline, "
      "EXISTS (SELECT 1 FROM task_tree c WHERE c.parent_task_uuid = t.uuid)";
  static const std::string& sql = *new std::string("SELECT " + std::string(kColumns) + std::string(kFromTaskAndTree) +
                                                   " WHERE t.uuid IN ? AND +t.deleted_at IS NULL");
  // Shares kColumns with the statement above, so a column added there reaches both and needs only
  // one change in scan.
  static const std::string& setSql =
      *new std::string("SELECT " + std::string(kColumns) +
                       " FROM json_each(?) j CROSS JOIN tasks t ON t.uuid = j.value"
                       " LEFT JOIN task_tree tt ON t.uuid = tt.task_uuid WHERE +t.deleted_at IS NULL");
  std::vector<domain::Task> out;
  out.reserve(uuids.size());
  // The numbers are positions in kColumns; inserting a column in the middle of that list shifts
  // every index after it.
  auto scan = [&](const Row& r, domain::Task& t) -> base::Status {
    r.textInto(0, t.UUID);
    // A null title is handed to readInto, whose status then decides the row; the columns after it
    // are not read in that case.
    if (r.isNull(1)) return r.readInto(1, t.Title);
    r.textInto(1, t.Title);
    r.textInto(2, t.Description);
    if (auto s = r.readInto(3, t.Status); !s) return s;
    if (auto s = t.StartDate.Scan(r.value(4)); !s) return s;
    if (auto s = t.DueDate.Scan(r.value(5)); !s) return s;
    t.PointsCenti = r.int64(6);
    // Points is derived from the stored hundredths: 250 becomes 2.5.
    t.Points = static_cast<double>(t.PointsCenti) / 100.0;
    // Null both for a task without a parent and for one without a task_tree row, as the LEFT JOIN
    // keeps the latter. The optional is emptied rather than set to an empty text.
    if (r.isNull(7))
      t.ParentTaskUUID.reset();
    else
      r.textInto(7, t.ParentTaskUUID.emplace());
    if (auto s = r.readInto(8, t.Depth); !s) return s;
    t.DisplayID = r.optInt64(9);
    t.DidOffline = r.int64(10);
    // EXISTS yields 0 or 1, so here the count only tells whether there are children: a task with
    // five of them gets 1.
    t.ChildrenCount = r.int64(11);
    return {};
  };
  auto st = inChunks(uuids, [&](const std::vector<std::string>& chunk) -> base::Status {
    const std::optional<std::string> set = PlainJsonSet(chunk);
    auto rows = set ? db_->query(ctx, setSql, {*set}) : db_->query(ctx, sql, {In(chunk)});
    if (!rows) return base::Fail(rows.error());
    while (true) {
      auto more = rows->next();
      if (!more) return base::Fail(more.error());
      // Ends this chunk only; inChunks goes on with the next one.
      if (!*more) return {};
      domain::Task& t = out.emplace_back();
      if (auto s = scan(rows->row(), t); !s) return base::Fail(s.error());
      fixRootDisplayID(ctx, t);
    }
  });
  if (!st) {
    tclog::WithContext(ctx).Error("task_repo get export fields by uuids failed", "uuids", uuids.size(), "error",
                                  st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Several tasks may share a number and all of them are returned, so the result can be longer than
// the list. Numbers without a live, unarchived task add nothing. ORDER BY works within one
// statement: with 600 distinct numbers the tasks of the first 500 come before those of the other
// 100, whatever their update times. The statement is built on every call because the NotArchived
// condition is made from ctx.
base::Result<std::vector<domain::Task>> TaskRepo::GetByDisplayIDs(const base::Ctx& ctx,
                                                                  const std::vector<int64_t>& displayIDs) {
  // The order GetByDisplayID gives the tasks that share a number. CROSS JOIN
  // and "+": without statistics the planner would walk every live task for a
  // list of numbers instead of looking each up on the number index.
  const std::string sql = "SELECT " + std::string(kTaskAndTree) +
                          " FROM json_each(?) j CROSS JOIN task_tree tt ON tt.display_id = j.value"
                          " CROSS JOIN tasks t ON t.uuid = tt.task_uuid"
                          " WHERE +t.deleted_at IS NULL AND " +
                          NotArchived(ctx, "t") + " ORDER BY t.updated_at DESC, t.id DESC";
  // Sorted and made unique on a copy: {7, 3, 7} becomes {3, 7}. json_each gives one row per array
  // element, so a repeated number would return its tasks twice. Since a number is then in one
  // chunk only, tasks that share it come from one statement and keep their order among themselves.
  std::vector<int64_t> numbers = displayIDs;
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<domain::Task> out;
  out.reserve(numbers.size());
  auto st = inChunks(numbers, [&](const std::vector<int64_t>& chunk) -> base::Status {
    return readTaskAndTreeRows(ctx, sql, {NumberSet(chunk)}, out);
  });
  if (!st) {
    tclog::WithContext(ctx).Error("task_repo get by display ids failed", "count", displayIDs.size(), "error",
                                  st.error());
    return base::Fail(st.error());
  }
  return out;
}

namespace {

// Appends the keys of the rows of (uuid, title, display_id).
base::Status ReadKeys(Db& db, const base::Ctx& ctx, std::string_view sql, const Binds& binds,
                      std::vector<TaskKey>& out) {
  // The title and number are set only when the column is not null, so a task without a tree row
  // keeps the DisplayID a new TaskKey starts with. Statements passed in must select uuid, title
  // and display_id in that order, as the columns are read by position.
  return db.each(ctx, sql, binds, [&](const Row& r) -> base::Status {
    TaskKey& k = out.emplace_back();
    r.textInto(0, k.UUID);
    if (!r.isNull(1)) r.textInto(1, k.Title);
    if (!r.isNull(2)) k.DisplayID = r.int64(2);
    return {};
  });
}

}  // namespace

// The lighter form of GetByUUIDs, with the same choice of statement per chunk and the same silence
// about uuids that are not found. The number is the one stored in task_tree; fixRootDisplayID is
// not applied here.
base::Result<std::vector<TaskKey>> TaskRepo::GetKeysByUUIDs(const base::Ctx& ctx,
                                                            const std::vector<std::string>& uuids) {
  static constexpr std::string_view kSql =
      "SELECT t.uuid, t.title, tt.display_id FROM tasks t LEFT JOIN task_tree tt ON t.uuid = tt.task_uuid "
      "WHERE t.uuid IN ? AND +t.deleted_at IS NULL";
  static constexpr std::string_view kSetSql =
      "SELECT t.uuid, t.title, tt.display_id FROM json_each(?) j CROSS JOIN tasks t ON t.uuid = j.value "
      "LEFT JOIN task_tree tt ON t.uuid = tt.task_uuid WHERE +t.deleted_at IS NULL";
  std::vector<TaskKey> out;
  out.reserve(uuids.size());
  auto st = inChunks(uuids, [&](const std::vector<std::string>& chunk) -> base::Status {
    const std::optional<std::string> set = PlainJsonSet(chunk);
    return set ? ReadKeys(*db_, ctx, kSetSql, {*set}, out) : ReadKeys(*db_, ctx, kSql, {In(chunk)}, out);
  });
  if (!st) {
    tclog::WithContext(ctx).Error("task_repo get keys by uuids failed", "uuids", uuids.size(), "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Finds and orders tasks as GetByDisplayIDs does, but reads only their keys. The join on
// display_id is an inner one, so a key from here always has a number.
base::Result<std::vector<TaskKey>> TaskRepo::GetKeysByDisplayIDs(const base::Ctx& ctx,
                                                                 const std::vector<int64_t>& displayIDs) {
  const std::string sql =
      "SELECT t.uuid, t.title, tt.display_id"
      " FROM json_each(?) j CROSS JOIN task_tree tt ON tt.display_id = j.value"
      " CROSS JOIN tasks t ON t.uuid = tt.task_uuid"
      " WHERE +t.deleted_at IS NULL AND " +
      NotArchived(ctx, "t") + " ORDER BY t.updated_at DESC, t.id DESC";
  // The same sort and removal of repeats as in GetByDisplayIDs, and needed for the same reason:
  // one array element gives one pass over its tasks.
  std::vector<int64_t> numbers = displayIDs;
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<TaskKey> out;
  out.reserve(numbers.size());
  auto st = inChunks(numbers, [&](const std::vector<int64_t>& chunk) -> base::Status {
    return ReadKeys(*db_, ctx, sql, {NumberSet(chunk)}, out);
  });
  if (!st) {
    tclog::WithContext(ctx).Error("task_repo get keys by display ids failed", "count", displayIDs.size(), "error",
                                  st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Maps each listed task to its "up" items, the tasks it depends on, followed by its "down" items,
// the tasks that depend on it. If A depends on B and both are listed, A's list holds B as "up" and
// B's list holds A as "down". A task with no live edge has no entry in the map, so look it up with
// find rather than expecting an empty list.
base::Result<std::map<std::string, std::vector<domain::DependencyItem>>> TaskRepo::ListDependenciesForTasks(
    const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) {
  // The two sides of ListDependencies, each with the task it belongs to first;
  // CROSS JOIN keeps the edges first, looked up by the listed tasks.
  static constexpr std::string_view kUp =
      "SELECT d.task_uuid, d.depends_on_uuid, COALESCE(tt.display_id, 0), COALESCE(tt.did_offline, 0), t.title, "
      "d.type, COALESCE(t.status, 0) "
      "FROM task_dependencies d CROSS JOIN tasks t ON t.uuid = d.depends_on_uuid "
      "LEFT JOIN task_tree tt ON tt.task_uuid = d.depends_on_uuid "
      "WHERE d.task_uuid IN ? AND t.deleted_at IS NULL AND d.deleted_at_ms IS NULL";
  // The mirror of kUp: the listed task is now the one depended on, and the joined task is the
  // dependent. The owner still comes first, so the same reader fits.
  static constexpr std::string_view kDown =
      "SELECT d.depends_on_uuid, d.task_uuid, COALESCE(tt.display_id, 0), COALESCE(tt.did_offline, 0), t.title, "
      "d.type, COALESCE(t.status, 0) "
      "FROM task_dependencies d CROSS JOIN tasks t ON t.uuid = d.task_uuid "
      "LEFT JOIN task_tree tt ON tt.task_uuid = d.task_uuid "
      "WHERE d.depends_on_uuid IN ? AND t.deleted_at IS NULL AND d.deleted_at_ms IS NULL";
  // The same over a JSON set of the tasks.
  static constexpr std::string_view kUpSet =
      "SELECT d.task_uuid, d.depends_on_uuid, COALESCE(tt.display_id, 0), COALESCE(tt.did_offline, 0), t.title, "
      "d.type, COALESCE(t.status, 0) "
      "FROM json_each(?) j CROSS JOIN task_dependencies d ON d.task_uuid = j.value "
      "CROSS JOIN tasks t ON t.uuid = d.depends_on_uuid LEFT JOIN task_tree tt ON tt.task_uuid = d.depends_on_uuid "
      "WHERE t.deleted_at IS NULL AND d.deleted_at_ms IS NULL";
  static constexpr std::string_view kDownSet =
      "SELECT d.depends_on_uuid, d.task_uuid, COALESCE(tt.display_id, 0), COALESCE(tt.did_offline, 0), t.title, "
      "d.type, COALESCE(t.status, 0) "
      "FROM json_each(?) j CROSS JOIN task_dependencies d ON d.depends_on_uuid = j.value "
      "CROSS JOIN tasks t ON t.uuid = d.task_uuid LEFT JOIN task_tree tt ON tt.task_uuid = d.task_uuid "
      "WHERE t.deleted_at IS NULL AND d.deleted_at_ms IS NULL";
  // Made once from the whole list and used for both sides. The set is a single bound variable
  // however many tasks it names, so this path needs no chunks; only the IN form does.
  const std::optional<std::string> set = PlainJsonSet(taskUUIDs);
  std::map<std::string, std::vector<domain::DependencyItem>> up, down;
  auto readRows = [&](std::string_view sql, const Binds& binds, std::string_view direction,
                      std::map<std::string, std::vector<domain::DependencyItem>>& into) -> base::Status {
    auto rows = db_->query(ctx, sql, binds);
    if (!rows) return base::Fail(rows.error());
    while (true) {
      auto more = rows->next();
      if (!more) return base::Fail(more.error());
      if (!*more) return {};
      std::string owner;
      domain::DependencyItem it;
      // The targets follow the column order shared by the four statements, with the owner first.
      if (auto s = rows->row().scan(owner, it.TaskUUID, it.DisplayID, it.DidOffline, it.Title, it.Type, it.Status); !s)
        return base::Fail(s.error());
      it.Direction = direction;
      into[std::move(owner)].push_back(std::move(it));
    }
  };
  auto readSide = [&](std::string_view listed, std::string_view joined, std::string_view direction,
                      std::map<std::string, std::vector<domain::DependencyItem>>& into) -> base::Status {
    if (set) return readRows(joined, {*set}, direction, into);
    return inChunks(taskUUIDs, [&](const std::vector<std::string>& chunk) {
      return readRows(listed, {In(chunk)}, direction, into);
    });
  };
  base::Status st = readSide(kUp, kUpSet, "up", up);
  // The second side is read only if the first succeeded, so st holds the first error.
  if (st) st = readSide(kDown, kDownSet, "down", down);
  if (!st) {
    tclog::WithContext(ctx).Error("dependency_repo list dependencies for tasks failed", "tasks", taskUUIDs.size(),
                                  "error", st.error());
    return base::Fail(st.error());
  }
  // A task without a tree row has number 0 through COALESCE and therefore sorts first: 12, 0, 5
  // become 0, 5, 12. The stable sort leaves items with equal numbers in the order they were read.
  auto byNumber = [](const domain::DependencyItem& a, const domain::DependencyItem& b) {
    return a.DisplayID < b.DisplayID;
  };
  // Each side is sorted before the two are joined; sorting the joined list would mix "up" and
  // "down" items.
  std::map<std::string, std::vector<domain::DependencyItem>> out = std::move(up);
  for (auto& [task, list] : out) std::stable_sort(list.begin(), list.end(), byNumber);
  for (auto& [task, list] : down) {
    std::stable_sort(list.begin(), list.end(), byNumber);
    // Creates the entry for a task that has only "down" items; otherwise they go after the "up"
    // items already there.
    auto& all = out[task];
    for (auto& it : list) all.push_back(std::move(it));
  }
  return out;
}

}  // namespace vostrel::sqlite
