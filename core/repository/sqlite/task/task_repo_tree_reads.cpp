/*
 * Answers questions about the task tree by SELECT only: tree rows, children, subtrees, ancestors,
 * counts and the deepest leaves. Methods returning task nodes share the column list of
 * nodeColumns() and read it back by position in scanTaskNodes(), so the two must change together.
 * Subtree and ancestor walks are recursive queries cut off at kTreeWalkLevels, which also ends
 * them in a tree with a cycle. The methods differ in whether they leave out deleted or archived
 * tasks, so compare the filters before swapping one for another.
 */
#include <string>
#include <vector>

#include "core/base/gofmt.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

using namespace taskcols;

// The node layout's columns; the caller appends a FROM clause that joins `t`
// and `tt` followed by kAncestryJoins.
const std::string& nodeColumns() {
  // scanTaskNodes relies on this order: ancestry at 28 to 31, then children count 32, comment
  // count 33, progress 34 and assignee name 35. A column put in earlier shifts those behind it.
  // The string is built on the first call and never destroyed, so the reference stays valid until
  // the process ends.
  static const std::string& sql = *new std::string("SELECT " + std::string(kTaskAndTree) + ", " + std::string(kAncestry) + ", " +
                                 std::string(kChildrenCount) + ", " + std::string(kCommentCount) + ", " +
                                 std::string(kProgress) + ", " + std::string(kAssigneeName));
  return sql;
}

// Node rows of tree members.
const std::string& nodeSelect() {
  static const std::string sql =
      nodeColumns() + " FROM tasks t JOIN task_tree tt ON t.uuid = tt.task_uuid" + std::string(kAncestryJoins);
  return sql;
}

// Node rows of the tasks a walk met (the CTE `met`), the walk read first.
const std::string& walkedNodeSelect() {
  // Usable only behind downWalk(), whose WITH clause defines met.
  static const std::string& sql = *new std::string(nodeColumns() +
                                 " FROM met m JOIN tasks t ON t.uuid = m.uuid JOIN task_tree tt ON tt.task_uuid = "
                                 "t.uuid" +
                                 std::string(kAncestryJoins));
  return sql;
}

// The uuids met walking down the tree rows from `uuid` (the walk's start is
// written by the caller as `start`), each once with the nearest level.
std::string downWalk(std::string_view start) {
  // Placeholders bind in text order: those of start first, then the level limit. UNION removes
  // only equal (uuid, lvl) pairs, so if a and b are each other's parent the walk yields a 0, b 1,
  // a 2 and so on up to the limit; met then keeps a at 0 and b at 1.
  return "WITH RECURSIVE sub(uuid, lvl) AS (" + std::string(start) +
         " UNION SELECT tt.task_uuid, s.lvl + 1 FROM task_tree tt JOIN sub s ON tt.parent_task_uuid = s.uuid "
         "WHERE s.lvl < ?), met(uuid, lvl) AS (SELECT uuid, MIN(lvl) FROM sub GROUP BY uuid) ";
}

}  // namespace

// Reads the cursor to its end. An error on any row drops the nodes read so far, so the caller gets
// the full list or none; no rows give an empty list.
base::Result<std::vector<domain::TaskNode>> TaskRepo::scanTaskNodes(const base::Ctx& ctx, Rows& rows) {
  std::vector<domain::TaskNode> out;
  while (true) {
    auto more = rows.next();
    if (!more) return base::Fail(more.error());
    if (!*more) break;
    const Row& r = rows.row();
    domain::TaskNode n;
    if (auto s = scanTaskAndTreeColumns(r, n); !s) return base::Fail(s.error());
    // Position 7 lies within the kTaskAndTree part but is read here by itself, so a change to that
    // list can affect this line too.
    if (auto s = r.readInto(7, n.ActualEffort); !s) return base::Fail(s.error());
    n.ParentTitle = r.text(28);
    n.ParentDisplayID = r.int64(29);
    n.GrandparentTitle = r.text(30);
    n.GrandparentDisplayID = r.int64(31);
    n.ChildrenCount = r.int64(32);
    n.CommentCount = r.int64(33);
    n.Progress = r.real(34);
    n.AssigneeName = r.text(35);
    fixRootDisplayID(ctx, n);
    out.push_back(std::move(n));
  }
  return out;
}

base::Result<domain::TaskTreeInfo> TaskRepo::GetTreeInfo(const base::Ctx& ctx, std::string_view taskUUID) {
  auto info = First<domain::TaskTreeInfo>(ctx, *db_, "task_uuid = ?", {taskUUID});
  if (!info) {
    tclog::WithContext(ctx).Error("task_repo get tree info failed", "taskUUID", taskUUID, "error", info.error());
    return base::Fail(info.error());
  }
  return info;
}

// The result is a stored depth, counted from the root and not from the task: for a task at depth 2
// with grandchildren at 4 it is 4, a subtree 4 - 2 = 2 levels high. Deleted and archived tasks
// count, as tasks is not joined. A uuid without a tree row gives 0, the same as a lone root.
base::Result<int64_t> TaskRepo::GetMaxSubtreeDepth(const base::Ctx& ctx, std::string_view taskUUID) {
  return db_->scalar<int64_t>(ctx,
                              "WITH RECURSIVE sub(uuid, depth, lvl) AS ("
                              "SELECT task_uuid, depth, 0 FROM task_tree WHERE task_uuid = ? "
                              "UNION SELECT tt.task_uuid, tt.depth, s.lvl + 1 FROM task_tree tt JOIN sub s "
                              "ON tt.parent_task_uuid = s.uuid WHERE s.lvl < ?) "
                              "SELECT COALESCE(MAX(depth), 0) FROM sub",
                              {taskUUID, kTreeWalkLevels});
}

base::Result<domain::MaxLevelInfo> TaskRepo::GetDeepestLeaves(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  // Both queries need the same condition, or the second could search a depth at which it sees no
  // task.
  const std::string visible = "t.deleted_at IS NULL AND " + NotArchived(ctx, "t");
  auto deepest = db_->scalar<int64_t>(
      ctx,
      "SELECT COALESCE(MAX(tt.depth), 0) FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid WHERE " + visible);
  if (!deepest) {
    log.Error("failed to query max depth", "error", deepest.error());
    return base::Fail(deepest.error());
  }
  domain::MaxLevelInfo out;
  // Levels count from 1, depths from 0: depth 3 is level 4. With no visible task COALESCE gives
  // depth 0, so the level is still 1.
  out.MaxLevel = *deepest + 1;
  // With nothing visible below the roots the leaf list stays empty; roots are not reported as
  // leaves.
  if (*deepest == 0) return out;

  // Hidden children do not stop a task from being a leaf. A missing display number is returned as
  // 0, but the sort is on the raw column, where SQLite puts NULL first, so such leaves lead the
  // list of at most five.
  auto rows = db_->query(ctx,
                         "SELECT tt.task_uuid, COALESCE(tt.display_id, 0), COALESCE(tt.did_offline, 0) "
                         "FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid WHERE tt.depth = ? AND " +
                             visible +
                             " AND NOT EXISTS (SELECT 1 FROM task_tree ct JOIN tasks c ON c.uuid = ct.task_uuid "
                             "WHERE ct.parent_task_uuid = tt.task_uuid AND c.deleted_at IS NULL AND " +
                             NotArchived(ctx, "c") + ") ORDER BY tt.display_id ASC LIMIT 5",
                         {*deepest});
  if (!rows) {
    log.Error("failed to query deepest leaves", "error", rows.error());
    return base::Fail(rows.error());
  }
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(more.error());
    if (!*more) break;
    domain::LeafInfo leaf;
    if (auto s = rows->row().scan(leaf.TaskUUID, leaf.DisplayID, leaf.DidOffline); !s) {
      log.Error("failed to scan deepest leaf", "error", s.error());
      return base::Fail(s.error());
    }
    out.DeepestLeaves.push_back(std::move(leaf));
  }
  return out;
}

// A task that is missing, deleted or hidden as archived gives an empty list and no error, so check
// for that before taking the first node.
base::Result<std::vector<domain::TaskNode>> TaskRepo::GetNode(const base::Ctx& ctx, std::string_view taskUUID) {
  const std::string sql = nodeColumns() + std::string(kFromTaskAndTree) + std::string(kAncestryJoins) +
                          " WHERE t.uuid = ? AND t.deleted_at IS NULL AND " + NotArchived(ctx, "t");
  auto rows = db_->query(ctx, sql, {taskUUID});
  if (!rows) {
    tclog::WithContext(ctx).Error("task_repo get node query failed", "uuid", taskUUID, "error", rows.error());
    return base::Fail(rows.error());
  }
  auto nodes = scanTaskNodes(ctx, *rows);
  if (!nodes) {
    tclog::WithContext(ctx).Error("task_repo get node scan failed", "uuid", taskUUID, "error", nodes.error());
    return base::Fail(nodes.error());
  }
  return nodes;
}

// The start must be live or the list is empty, but deleted tasks below it are listed too. For live
// a, its deleted child b and b's live child c this gives a, b, c. Sorting by level puts a parent
// before its children.
base::Result<std::vector<std::string>> TaskRepo::ListSubtreeUUIDs(const base::Ctx& ctx, std::string_view taskUUID) {
  auto rows = db_->query(
      ctx,
      downWalk("SELECT uuid, 0 FROM tasks WHERE uuid = ? AND deleted_at IS NULL") + "SELECT uuid FROM met ORDER BY lvl",
      {taskUUID, kTreeWalkLevels});
  if (!rows) return base::Fail(base::Errorf("list subtree uuids: %w", rows.error()));
  std::vector<std::string> out;
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("iterate subtree uuids: %w", more.error()));
    if (!*more) break;
    std::string uuid;
    if (auto s = rows->row().readInto(0, uuid); !s) return base::Fail(base::Errorf("scan subtree uuid: %w", s.error()));
    out.push_back(std::move(uuid));
  }
  return out;
}

// Deleted tasks are walked through and left out only when counting: with live a, deleted b under
// it and live c under b the result is 2. The start itself and archived tasks count; a deleted
// start gives 0.
base::Result<int64_t> TaskRepo::CountSubtreeLive(const base::Ctx& ctx, std::string_view taskUUID) {
  auto n = db_->scalar<int64_t>(ctx,
                                downWalk("SELECT uuid, 0 FROM tasks WHERE uuid = ? AND deleted_at IS NULL") +
                                    "SELECT COUNT(*) FROM met m JOIN tasks t ON t.uuid = m.uuid "
                                    "WHERE t.deleted_at IS NULL",
                                {taskUUID, kTreeWalkLevels});
  if (!n) return base::Fail(base::Errorf("count subtree live: %w", n.error()));
  return n;
}

// Gives the uuids of the rows CountSubtreeLive counts. There is no ORDER BY, so unlike with
// ListSubtreeUUIDs a caller cannot rely on parents coming first.
base::Result<std::vector<std::string>> TaskRepo::ListLiveSubtreeUUIDs(const base::Ctx& ctx, std::string_view taskUUID) {
  auto rows = db_->query(ctx,
                         downWalk("SELECT uuid, 0 FROM tasks WHERE uuid = ? AND deleted_at IS NULL") +
                             "SELECT m.uuid FROM met m JOIN tasks t ON t.uuid = m.uuid WHERE t.deleted_at IS NULL",
                         {taskUUID, kTreeWalkLevels});
  if (!rows) return base::Fail(base::Errorf("list live subtree uuids: %w", rows.error()));
  std::vector<std::string> out;
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("iterate live subtree uuids: %w", more.error()));
    if (!*more) break;
    std::string uuid;
    if (auto s = rows->row().readInto(0, uuid); !s)
      return base::Fail(base::Errorf("scan live subtree uuid: %w", s.error()));
    out.push_back(std::move(uuid));
  }
  return out;
}

// Returns the topmost ancestor first and the direct parent last: with r, a, b above the task the
// levels are b 0, a 1, r 2, sorted downwards to r, a, b. Deleted ancestors are left out but the
// climb goes on past them; archived ones stay and are marked by IsArchive.
base::Result<std::vector<domain::ArchiveChainNode>> TaskRepo::ListAncestorChain(const base::Ctx& ctx,
                                                                                std::string_view taskUUID) {
  // NULL and an empty string both end the climb. The last bind drops the task itself, which a
  // cycle would bring back as its own ancestor. The LEFT JOIN keeps an ancestor that has no tree
  // row, with display id 0.
  auto rows = db_->query(
      ctx,
      "WITH RECURSIVE up(uuid, lvl) AS ("
      "SELECT parent_task_uuid, 0 FROM task_tree WHERE task_uuid = ? AND parent_task_uuid IS NOT NULL "
      "AND parent_task_uuid <> '' "
      "UNION SELECT tt.parent_task_uuid, u.lvl + 1 FROM up u JOIN task_tree tt ON tt.task_uuid = u.uuid "
      "WHERE u.lvl < ? AND tt.parent_task_uuid IS NOT NULL AND tt.parent_task_uuid <> ''), "
      "met(uuid, lvl) AS (SELECT uuid, MIN(lvl) FROM up WHERE uuid <> ? GROUP BY uuid) "
      "SELECT t.uuid, COALESCE(tt.display_id, 0), t.title, t.is_archive FROM met m "
      "JOIN tasks t ON t.uuid = m.uuid AND t.deleted_at IS NULL LEFT JOIN task_tree tt ON tt.task_uuid = m.uuid "
      "ORDER BY m.lvl DESC",
      {taskUUID, kTreeWalkLevels, taskUUID});
  if (!rows) return base::Fail(base::Errorf("list ancestor chain: %w", rows.error()));
  std::vector<domain::ArchiveChainNode> out;
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("iterate ancestor chain: %w", more.error()));
    if (!*more) break;
    domain::ArchiveChainNode n;
    int64_t archived = 0;
    if (auto s = rows->row().scan(n.UUID, n.DisplayID, n.Title, archived); !s)
      return base::Fail(base::Errorf("scan ancestor chain: %w", s.error()));
    n.IsArchive = archived != 0;
    out.push_back(std::move(n));
  }
  return out;
}

base::Result<std::vector<domain::TaskNode>> TaskRepo::GetChildren(const base::Ctx& ctx, std::string_view parentUUID) {
  // SQLite takes a negative LIMIT as no limit.
  return GetChildrenPage(ctx, parentUUID, 0, -1);
}

// LIMIT binds before OFFSET, the reverse of the parameter order. An offset past the last child
// gives an empty list.
base::Result<std::vector<domain::TaskNode>> TaskRepo::GetChildrenPage(const base::Ctx& ctx, std::string_view parentUUID,
                                                                      int64_t offset, int64_t limit) {
  auto log = tclog::WithContext(ctx);
  // The sibling-order index walks the children in order, so a page stops early.
  auto rows = db_->query(ctx,
                         nodeSelect() + " WHERE tt.parent_task_uuid = ? AND t.deleted_at IS NULL AND " +
                             NotArchived(ctx, "t") + " ORDER BY tt.sort_order ASC LIMIT ? OFFSET ?",
                         {parentUUID, limit, offset});
  if (!rows) {
    log.Error("task_repo get children query failed", "parentTaskUUID", parentUUID, "error", rows.error());
    return base::Fail(rows.error());
  }
  auto nodes = scanTaskNodes(ctx, *rows);
  if (!nodes) {
    log.Error("task_repo get children scan failed", "parentTaskUUID", parentUUID, "error", nodes.error());
    return base::Fail(nodes.error());
  }
  return nodes;
}

// Counts the bare tree rows, deleted and archived tasks included; CountChildren takes those off.
// The parent uuid is key enough, since this count does not depend on whether archived tasks are
// shown.
base::Result<int64_t> TaskRepo::treeChildren(const base::Ctx& ctx, std::string_view parentUUID) {
  return stampedCount<int64_t>(ctx, treeCounts_, std::string(parentUUID), [&]() -> base::Result<int64_t> {
    auto n = db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM task_tree WHERE parent_task_uuid = ?", {parentUUID});
    if (!n) {
      tclog::WithContext(ctx).Error("task_repo count tree children failed", "parentTaskUUID", parentUUID, "error",
                                    n.error());
    }
    return n;
  });
}

base::Result<int64_t> TaskRepo::CountChildren(const base::Ctx& ctx, std::string_view parentUUID) {
  // Holds the condition for a task that is not hidden as archived; the count below puts it under
  // NOT. It is part of the key because the same parent can have another count when archived tasks
  // are shown.
  const std::string hidden = NotArchived(ctx, "h");
  return stampedCount<int64_t>(ctx, childCounts_, hidden + '\n' + std::string(parentUUID),
                               [&]() -> base::Result<int64_t> {
    // The tree rows below the parent less those the hiders hold for a gone task
    // (or, unless archived tasks are shown, an archived one).
    auto tree = treeChildren(ctx, parentUUID);
    if (!tree) return tree;
    auto n = db_->scalar<int64_t>(
        ctx, "SELECT COUNT(*) FROM task_hiders h WHERE h.parent_task_uuid = ? AND (h.gone = 1 OR NOT (" + hidden + "))",
        {parentUUID});
    if (!n) {
      tclog::WithContext(ctx).Error("task_repo count children failed", "parentTaskUUID", parentUUID, "error",
                                    n.error());
      return base::Fail(n.error());
    }
    // With 10 tree rows, and 2 gone and 1 archived among the hiders, this gives 7, or 8 when
    // archived tasks are shown. A row both gone and archived is taken off once. The result holds
    // only while task_hiders has one row for each such child.
    return *tree - *n;
  });
}

base::Result<std::vector<domain::TaskNode>> TaskRepo::ListRootTasks(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto rows = db_->query(ctx, nodeSelect() + " WHERE tt.parent_task_uuid IS NULL AND t.deleted_at IS NULL AND " +
                                  NotArchived(ctx, "t") + " ORDER BY tt.sort_order ASC");
  if (!rows) {
    log.Error("task_repo list root tasks query failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  auto nodes = scanTaskNodes(ctx, *rows);
  if (!nodes) {
    log.Error("task_repo list root tasks scan failed", "error", nodes.error());
    return base::Fail(nodes.error());
  }
  return nodes;
}

// Goes by the stored root_task_uuid without a walk, which is why a move to another root has to
// rewrite that column on the descendants too. Sorting by depth first puts parents before their
// children.
base::Result<std::vector<domain::TaskNode>> TaskRepo::ListTasksByRoot(const base::Ctx& ctx, std::string_view rootUUID) {
  auto log = tclog::WithContext(ctx);
  auto rows = db_->query(ctx,
                         nodeSelect() + " WHERE tt.root_task_uuid = ? AND t.deleted_at IS NULL AND " +
                             NotArchived(ctx, "t") + " ORDER BY tt.depth ASC, tt.sort_order ASC",
                         {rootUUID});
  if (!rows) {
    log.Error("task_repo list tasks by root query failed", "rootTaskUUID", rootUUID, "error", rows.error());
    return base::Fail(rows.error());
  }
  auto nodes = scanTaskNodes(ctx, *rows);
  if (!nodes) {
    log.Error("task_repo list tasks by root scan failed", "rootTaskUUID", rootUUID, "error", nodes.error());
    return base::Fail(nodes.error());
  }
  return nodes;
}

// The start task is level 0 of the walk, so it is listed too if it qualifies. The walk starts from
// task_tree and not from tasks, so a deleted start still yields its live descendants, which
// ListSubtreeUUIDs would not.
base::Result<std::vector<domain::TaskNode>> TaskRepo::ListTaskDescendants(const base::Ctx& ctx,
                                                                          std::string_view taskUUID) {
  auto log = tclog::WithContext(ctx);
  // The walk passes through deleted and archived tasks; only the rows listed must qualify.
  auto rows = db_->query(ctx,
                         downWalk("SELECT task_uuid, 0 FROM task_tree WHERE task_uuid = ?") + walkedNodeSelect() +
                             " WHERE t.deleted_at IS NULL AND " + NotArchived(ctx, "t") +
                             " ORDER BY tt.depth ASC, tt.sort_order ASC",
                         {taskUUID, kTreeWalkLevels});
  if (!rows) {
    log.Error("task_repo list task descendants query failed", "taskUUID", taskUUID, "error", rows.error());
    return base::Fail(rows.error());
  }
  auto nodes = scanTaskNodes(ctx, *rows);
  if (!nodes) {
    log.Error("task_repo list task descendants scan failed", "error", nodes.error());
    return base::Fail(nodes.error());
  }
  return nodes;
}

// A task with a tree row counts as its own descendant, since the climb begins with that row. The
// climb stops once it reaches the ancestor, hence that uuid is bound twice. An ancestor more than
// kTreeWalkLevels steps up is not found.
base::Result<bool> TaskRepo::HasDescendant(const base::Ctx& ctx, std::string_view ancestorUUID,
                                           std::string_view descendantUUID) {
  // Climbing from the descendant meets the ancestor exactly when walking down
  // from the ancestor meets the descendant, and reads one chain instead of a subtree.
  auto found = db_->scalar<int64_t>(ctx,
                                    "WITH RECURSIVE up(uuid, parent, lvl) AS ("
                                    "SELECT task_uuid, parent_task_uuid, 0 FROM task_tree WHERE task_uuid = ? "
                                    "UNION SELECT tt.task_uuid, tt.parent_task_uuid, u.lvl + 1 FROM up u "
                                    "JOIN task_tree tt ON tt.task_uuid = u.parent WHERE u.lvl < ? AND u.uuid <> ?) "
                                    "SELECT EXISTS (SELECT 1 FROM up WHERE uuid = ?)",
                                    {descendantUUID, kTreeWalkLevels, ancestorUUID, ancestorUUID});
  if (!found) {
    tclog::WithContext(ctx).Error("task_repo has descendant failed", "ancestor", ancestorUUID, "descendant",
                                  descendantUUID, "error", found.error());
    return base::Fail(found.error());
  }
  return *found != 0;
}

base::Result<std::string> TaskRepo::GetParentUUID(const base::Ctx& ctx, std::string_view taskUUID) {
  // No tree row gives an empty string and not an error. If a task had several tree rows, the
  // lowest id would decide.
  auto rows =
      db_->queryAll(ctx, "SELECT parent_task_uuid FROM task_tree WHERE task_uuid = ? ORDER BY id LIMIT 1", {taskUUID});
  if (!rows) {
    tclog::WithContext(ctx).Error("task_repo get parent uuid failed", "uuid", taskUUID, "error", rows.error());
    return base::Fail(rows.error());
  }
  if (rows->empty()) return std::string();
  return rows->front().text(0);
}

// Archived children count here whatever the context shows, so this can be true while CountChildren
// gives 0.
base::Result<bool> TaskRepo::HasChildren(const base::Ctx& ctx, std::string_view parentUUID) {
  auto found = db_->scalar<int64_t>(ctx,
                                    "SELECT EXISTS (SELECT 1 FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid "
                                    "WHERE tt.parent_task_uuid = ? AND t.deleted_at IS NULL)",
                                    {parentUUID});
  if (!found) {
    tclog::WithContext(ctx).Error("task_repo has children failed", "parentUUID", parentUUID, "error", found.error());
    return base::Fail(found.error());
  }
  return *found != 0;
}

// The test depth > 0 leaves out roots. In the sort, starred_at IS NULL is 0 for tasks with a star
// time and 1 for those without, so the former come first, newest on top, and the latter close the
// list.
base::Result<std::vector<domain::TaskNode>> TaskRepo::ListStarredMembers(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto rows = db_->query(ctx, nodeSelect() + " WHERE t.star = 1 AND tt.depth > 0 AND t.deleted_at IS NULL AND " +
                                  NotArchived(ctx, "t") + " ORDER BY t.starred_at IS NULL, t.starred_at DESC");
  if (!rows) {
    log.Error("task_repo list starred members query failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  auto nodes = scanTaskNodes(ctx, *rows);
  if (!nodes) {
    log.Error("task_repo list starred members scan failed", "error", nodes.error());
    return base::Fail(nodes.error());
  }
  return nodes;
}

}  // namespace vostrel::sqlite
