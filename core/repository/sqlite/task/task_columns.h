// The column layouts every query of the task repository that returns whole
// tasks selects, with `t` the task row and `tt` its tree row (joined as
// optional). All layouts begin with the same 28 task-and-tree columns; the
// readers of task_repo.h read them by position.
#pragma once

#include <string>
#include <string_view>

namespace vostrel::sqlite::taskcols {

// Columns 1-22 of the task row, then 23-28 of the tree row.
inline constexpr std::string_view kTaskAndTree =
    "t.id, t.uuid, t.title, t.description, t.prerequisite_uuid, t.planned_start, t.planned_end, "
    "t.actual_effort, t.assignee, t.status, t.priority, t.start_date, t.due_date, t.created_at, t.updated_at, "
    "t.star, t.date_lock, t.starred_at, t.points_centi, t.completed_at, t.creator_uuid, t.assignee_uuid, "
    "COALESCE(tt.root_task_uuid, t.uuid) as root_task_uuid, tt.parent_task_uuid, "
    "COALESCE(tt.depth, 0) as depth, COALESCE(tt.sort_order, 0) as sort_order, tt.display_id, tt.did_offline";
inline constexpr int kTaskAndTreeCount = 28;

// Live children (archived ones count): the tree children less those whose
// task is gone (no row, or deleted), both counted on an index alone.
inline constexpr std::string_view kChildrenCount =
    "((SELECT COUNT(*) FROM task_tree tt_c WHERE tt_c.parent_task_uuid = t.uuid) - (SELECT COUNT(*) FROM task_hiders "
    "h_c WHERE h_c.parent_task_uuid = t.uuid AND h_c.gone = 1)) as children_count";
// The two counts of kChildrenCount apart, for a reader that subtracts them
// itself and takes kProgress's test for a child row from the first.
inline constexpr std::string_view kTreeChildren =
    "(SELECT COUNT(*) FROM task_tree tt_c WHERE tt_c.parent_task_uuid = t.uuid) as tree_children";
inline constexpr std::string_view kGoneChildren =
    "(SELECT COUNT(*) FROM task_hiders h_c WHERE h_c.parent_task_uuid = t.uuid AND h_c.gone = 1) as gone_children";
// Live comments.
inline constexpr std::string_view kCommentCount =
    "(SELECT COUNT(*) FROM task_comments tc WHERE tc.task_uuid = t.uuid AND tc.deleted_at IS NULL) as comment_count";
// The stored roll-up of a task that has any child row (deleted ones too),
// else done or not.
inline constexpr std::string_view kProgress =
    "COALESCE(CASE WHEN EXISTS (SELECT 1 FROM task_tree tt_p WHERE tt_p.parent_task_uuid = t.uuid) "
    "THEN COALESCE(t.progress, 0.0) WHEN t.status = 2 THEN 1.0 ELSE 0.0 END, 0.0) as progress";
// The assigned teammate's account id when not empty, else its nickname.
// An unassigned task reads no teammate row.
inline constexpr std::string_view kAssigneeName =
    "CASE WHEN t.assignee_uuid IS NOT NULL THEN (SELECT COALESCE(NULLIF(tm.account_id, ''), tm.nickname) FROM "
    "teammates tm WHERE tm.uuid = t.assignee_uuid) END as assignee_name";
// The constant blanks of reads that fill no ancestry.
inline constexpr std::string_view kBlankAncestry =
    "'' as parent_title, 0 as parent_display_id, '' as grandparent_title, 0 as grandparent_display_id";

// The live parent's title and number and the live grandparent's title, with
// the grandparent's number read from its tree row whether it is live or not;
// '' and 0 where there is none. Needs kAncestryJoins after the `tt` join.
inline constexpr std::string_view kAncestry =
    "COALESCE(pt.title, '') as parent_title, COALESCE(ptt.display_id, 0) as parent_display_id, "
    "COALESCE(gt.title, '') as grandparent_title, COALESCE(gtt.display_id, 0) as grandparent_display_id";
inline constexpr std::string_view kAncestryJoins =
    " LEFT JOIN tasks pt ON pt.uuid = tt.parent_task_uuid AND pt.deleted_at IS NULL"
    " LEFT JOIN task_tree ptt ON ptt.task_uuid = pt.uuid"
    " LEFT JOIN tasks gt ON gt.uuid = ptt.parent_task_uuid AND gt.deleted_at IS NULL"
    " LEFT JOIN task_tree gtt ON gtt.task_uuid = ptt.parent_task_uuid";

inline constexpr std::string_view kFromTaskAndTree = " FROM tasks t LEFT JOIN task_tree tt ON t.uuid = tt.task_uuid";

// The single-task layout (36 columns: the 28, gone children, comments, progress,
// blank ancestry, assignee name) over kFromTaskAndTree. The tree children are
// counted apart, where the count can be kept: a parent of many children is a
// long count, and the same parent is read again and again.
inline const std::string& singleTaskSelect() {
  static const std::string& sql = *new std::string("SELECT " + std::string(kTaskAndTree) + ", " + std::string(kGoneChildren) + ", " +
                                 std::string(kCommentCount) + ", " + std::string(kProgress) + ", " +
                                 std::string(kBlankAncestry) + ", " + std::string(kAssigneeName) +
                                 std::string(kFromTaskAndTree));
  return sql;
}

// The task-list layout (32 columns: the 28, children, comments, progress,
// assignee name) over kFromTaskAndTree.
inline const std::string& taskListSelect() {
  static const std::string& sql = *new std::string("SELECT " + std::string(kTaskAndTree) + ", " + std::string(kChildrenCount) + ", " +
                                 std::string(kCommentCount) + ", " + std::string(kProgress) + ", " +
                                 std::string(kAssigneeName) + std::string(kFromTaskAndTree));
  return sql;
}

}  // namespace vostrel::sqlite::taskcols
