// SQL fragments and patterns the storage package fixes once, and the
// include-archived switch that a request may carry.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/base/ctx.h"

namespace vostrel::sqlite {

// A live root task, with `tt` the tree row and `t` the task row.
inline constexpr std::string_view liveRootWhere =
    "tt.parent_task_uuid IS NULL AND tt.depth = 0 AND t.deleted_at IS NULL";
// Counts the live roots from the tree's parent index: joined from the tasks side
// (SQLite's own choice) it walks every live task, ~100 ms at 100,000 tasks.
inline constexpr std::string_view liveRootCountSQL =
    "SELECT COUNT(*) FROM task_tree tt CROSS JOIN tasks t ON t.uuid = tt.task_uuid WHERE "
    "tt.parent_task_uuid IS NULL AND tt.depth = 0 AND t.deleted_at IS NULL";
// The live roots other than the given one, oldest first, from the tree's parent index the same way:
// the tasks tab asks for them at every start.
inline constexpr std::string_view otherLiveRootsSQL =
    "SELECT t.uuid FROM task_tree tt CROSS JOIN tasks t ON t.uuid = tt.task_uuid WHERE "
    "tt.parent_task_uuid IS NULL AND tt.depth = 0 AND t.deleted_at IS NULL AND t.uuid <> ? ORDER BY t.id ASC";
inline constexpr std::string_view inboxIdentityLiveRootProbe =
    "SELECT 1 FROM tasks t JOIN task_tree tt ON t.uuid = tt.task_uuid WHERE t.uuid = ? AND "
    "tt.parent_task_uuid IS NULL AND tt.depth = 0 AND t.deleted_at IS NULL LIMIT 1";
inline constexpr std::string_view oldestLiveRootUUIDSQL =
    "SELECT t.uuid FROM tasks t JOIN task_tree tt ON t.uuid = tt.task_uuid WHERE "
    "tt.parent_task_uuid IS NULL AND tt.depth = 0 AND t.deleted_at IS NULL ORDER BY t.id ASC LIMIT 1";
// A task link in markdown; the group is the task uuid.
inline constexpr std::string_view taskRefTokenPattern = R"(\]\(task:([A-Za-z0-9_-]+)\))";
// Column names that look like credentials (matched case-insensitively).
inline constexpr std::string_view sensitiveColumnPattern = "(key|token|secret|password|credential|auth)";

// Tables whose rows the reader of another database may address by row.
inline constexpr std::array<std::string_view, 2> rowByAllowed = {"task_drafts", "task_emojis"};

// A request context that lists archived tasks too (or not).
[[nodiscard]] base::Ctx WithIncludeArchived(const base::Ctx& ctx, bool include);
[[nodiscard]] bool IncludeArchived(const base::Ctx& ctx);

// "t.is_archive = 0", or "t.is_archive IN (0, 1)" when the request includes archived tasks.
[[nodiscard]] std::string NotArchived(const base::Ctx& ctx, std::string_view alias);

// Whether "x LIKE '%' || text || '%'" is the same test as "instr(x, text) > 0":
// the text holds no wildcard and no ASCII letter, whose case LIKE folds.
[[nodiscard]] bool IsPlainSubstring(std::string_view text);

}  // namespace vostrel::sqlite
