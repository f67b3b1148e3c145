// The storage ports of the task tree: where a task sits (root, parent, depth,
// display number), the walks over the tree and the two writes that change it.
// `sqlite::TaskRepo` implements them over the main database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/results.h"
#include "core/domain/task.h"
#include "core/repository/params.h"

namespace vostrel::repository {

// Questions about the shape of the tree. "Live" is not deleted; "visible" is
// not archived unless the request context includes archived tasks.
class TaskTreeReader {
 public:
  virtual ~TaskTreeReader() = default;

  // The task's tree row, deleted or archived or not; ErrNotFound without one.
  [[nodiscard]] virtual base::Result<domain::TaskTreeInfo> GetTreeInfo(const base::Ctx& ctx,
                                                                       std::string_view taskUUID) = 0;
  // The largest stored depth in the task's subtree (its own included); 0 without a tree row.
  [[nodiscard]] virtual base::Result<int64_t> GetMaxSubtreeDepth(const base::Ctx& ctx, std::string_view taskUUID) = 0;
  // The deepest level in use (levels count from 1) and up to five of its leaves.
  [[nodiscard]] virtual base::Result<domain::MaxLevelInfo> GetDeepestLeaves(const base::Ctx& ctx) = 0;
  // The live, visible task and its live, visible descendants (the walk stops
  // at deleted and archived tasks), by depth then sort order.
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskNode>> GetSubtree(const base::Ctx& ctx,
                                                                               std::string_view taskUUID) = 0;
  // The first node of GetSubtree alone: the live, visible task; empty when there is none.
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskNode>> GetNode(const base::Ctx& ctx,
                                                                            std::string_view taskUUID) = 0;
  // The live task's uuid first, then every uuid below it (deleted ones too).
  [[nodiscard]] virtual base::Result<std::vector<std::string>> ListSubtreeUUIDs(const base::Ctx& ctx,
                                                                                std::string_view taskUUID) = 0;
  // How many tasks of that walk are live, archived ones included; 0 for a deleted task.
  [[nodiscard]] virtual base::Result<int64_t> CountSubtreeLive(const base::Ctx& ctx, std::string_view taskUUID) = 0;
  // The live tasks of the live task's subtree, reached through deleted ones too; no order.
  [[nodiscard]] virtual base::Result<std::vector<std::string>> ListLiveSubtreeUUIDs(const base::Ctx& ctx,
                                                                                    std::string_view taskUUID) = 0;
  // The live ancestors, root first, direct parent last; empty for a root.
  [[nodiscard]] virtual base::Result<std::vector<domain::ArchiveChainNode>> ListAncestorChain(
      const base::Ctx& ctx, std::string_view taskUUID) = 0;
  // The live, visible direct children, by sort order.
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskNode>> GetChildren(const base::Ctx& ctx,
                                                                                std::string_view parentUUID) = 0;
  // GetChildren from the `offset`-th child on, at most `limit` of them.
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskNode>> GetChildrenPage(const base::Ctx& ctx,
                                                                                    std::string_view parentUUID,
                                                                                    int64_t offset, int64_t limit) = 0;
  // How many children GetChildren lists, from the indexes alone.
  [[nodiscard]] virtual base::Result<int64_t> CountChildren(const base::Ctx& ctx, std::string_view parentUUID) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskNode>> ListRootTasks(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskNode>> ListTasksByRoot(const base::Ctx& ctx,
                                                                                    std::string_view rootUUID) = 0;
  // Whether the descendant is the ancestor itself (with a tree row) or lies below it.
  [[nodiscard]] virtual base::Result<bool> HasDescendant(const base::Ctx& ctx, std::string_view ancestorUUID,
                                                         std::string_view descendantUUID) = 0;
  // "" for a root or a task without a tree row.
  [[nodiscard]] virtual base::Result<std::string> GetParentUUID(const base::Ctx& ctx, std::string_view taskUUID) = 0;
  // Whether a live child (archived or not) hangs below the task.
  [[nodiscard]] virtual base::Result<bool> HasChildren(const base::Ctx& ctx, std::string_view parentUUID) = 0;
  // Starred live, visible tasks below the roots, most recently starred first.
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskNode>> ListStarredMembers(const base::Ctx& ctx) = 0;
};

// The writes that place tasks in the tree. Placement rules (depth limits, one
// Inbox, cycles) are the caller's; storage trusts the root, parent and depth.
class TaskTreeWriter {
 public:
  virtual ~TaskTreeWriter() = default;

  // Inserts the task and its tree row in one transaction, stamped for sync,
  // numbered (0 for a root), archived when its parent is. An empty root
  // without a parent makes the task its own root. Fills the record in place.
  [[nodiscard]] virtual base::Status CreateTreeTask(const base::Ctx& ctx, domain::Task& task, std::string_view rootUUID,
                                                    const std::optional<std::string>& parentUUID, int64_t depth,
                                                    const std::vector<TaskWriteOption>& opts = {}) = 0;
  // Puts the task and everything below it under the new parent (none or ""
  // makes it a root), renumbering the subtree when it changes root. The
  // recorded Inbox cannot be put under a parent.
  [[nodiscard]] virtual base::Status MoveSubtree(const base::Ctx& ctx, std::string_view taskUUID,
                                                 const std::optional<std::string>& newParentUUID) = 0;
};

class TaskTreeStore : public TaskTreeReader, public TaskTreeWriter {};

}  // namespace vostrel::repository
