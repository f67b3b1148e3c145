// The subtree read: every tree row from the start down read once through
// the ancestry, the walk, the counts and the parent titles done in memory.
// A walk in SQL with per-row counts and parent joins read each task several
// times and sorted wide rows; on a large Inbox that took seconds.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/pages.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

using namespace taskcols;

// The columns after the 28 of a tree row from the start down.
enum Extra : int {
  kTaskUUID = kTaskAndTreeCount,
  kParentUUID,
  kTreeRowID,
  kDistance,
  kLive,
  kVisible,
  kComments,
  kStoredProgress,
  kLeafProgress,
  kAssignee,
  // The start's own parent and grandparent, as the node layout reads them,
  // and its parent's tree number whether that parent is live or not.
  kParentTitle,
  kParentNumber,
  kGrandparentTitle,
  kGrandparentNumber,
  kParentRowNumber,
};

// The start's live parent `p` and its tree row `pr`, from the start's tree row `tt`.
constexpr std::string_view kLiveParent =
    " FROM tasks p JOIN task_tree pr ON pr.task_uuid = p.uuid";
constexpr std::string_view kOfStart = " WHERE p.uuid = tt.parent_task_uuid AND p.deleted_at IS NULL) END";

// Every tree row from the start down to one level past the walk's end (that
// level is read for the counts only); the task row may be missing.
std::string subtreeSelect(const base::Ctx& ctx) {
  const std::string onStart = ", CASE WHEN a.distance = 0 THEN (SELECT ";
  const std::string parent(kLiveParent), ofStart(kOfStart);
  return "SELECT " + std::string(kTaskAndTree) +
         ", tt.task_uuid, COALESCE(tt.parent_task_uuid, ''), tt.id, a.distance, "
         "t.uuid IS NOT NULL AND t.deleted_at IS NULL, t.uuid IS NOT NULL AND t.deleted_at IS NULL AND " +
         NotArchived(ctx, "t") + ", " + std::string(kCommentCount) +
         ", COALESCE(t.progress, 0.0), CASE WHEN t.status = 2 THEN 1.0 ELSE 0.0 END, " + std::string(kAssigneeName) +
         onStart + "p.title" + parent + ofStart + onStart + "pr.display_id" + parent + ofStart + onStart + "g.title" +
         parent + " JOIN tasks g ON g.uuid = pr.parent_task_uuid AND g.deleted_at IS NULL" + ofStart + onStart +
         "gr.display_id" + parent + " JOIN task_tree gr ON gr.task_uuid = pr.parent_task_uuid" + ofStart +
         ", CASE WHEN a.distance = 0 THEN (SELECT x.display_id FROM task_tree x WHERE x.task_uuid = "
         "tt.parent_task_uuid) END"
         " FROM task_ancestry a CROSS JOIN task_tree tt ON tt.task_uuid = a.task_uuid LEFT JOIN tasks t ON t.uuid = "
         "a.task_uuid WHERE a.ancestor_uuid = ? AND a.distance <= ?";
}

// The walk in SQL over the tree rows, for a start without a tree row of its
// own (it has no ancestry, yet rows may name it as their parent). It stops at
// deleted and archived tasks. CROSS JOIN keeps each step on the parent index
// (with table statistics the planner may build an automatic index over all
// tasks per step).
std::string walkSelect(const base::Ctx& ctx) {
  return "WITH RECURSIVE sub(uuid, lvl) AS (SELECT t.uuid, 0 FROM tasks t WHERE t.uuid = ? AND t.deleted_at IS NULL "
         "AND " +
         NotArchived(ctx, "t") +
         " UNION SELECT c.uuid, s.lvl + 1 FROM sub s CROSS JOIN task_tree ct ON ct.parent_task_uuid = s.uuid "
         "CROSS JOIN tasks c ON c.uuid = ct.task_uuid WHERE s.lvl < ? AND c.deleted_at IS NULL AND " +
         NotArchived(ctx, "c") + "), met(uuid) AS (SELECT DISTINCT uuid FROM sub) SELECT " + std::string(kTaskAndTree) +
         ", " + std::string(kAncestry) + ", " + std::string(kChildrenCount) + ", " + std::string(kCommentCount) + ", " +
         std::string(kProgress) + ", " + std::string(kAssigneeName) +
         " FROM met m JOIN tasks t ON t.uuid = m.uuid LEFT JOIN task_tree tt ON tt.task_uuid = t.uuid" +
         std::string(kAncestryJoins) + " ORDER BY COALESCE(tt.depth, 0), COALESCE(tt.sort_order, 0)";
}

// A tree row from the start down. Its uuid and its parent's are kept in
// one buffer of names, not a string each: a uuid is too long for a string's
// own buffer.
struct Member {
  uint32_t uuidAt = 0, uuidSize = 0;
  uint32_t parentAt = 0, parentSize = 0;
  int64_t treeRow = 0;  // siblings are met in this order, the parent index's
  int64_t number = 0;   // the tree row's number, 0 without one
  // Its node's place, kept here for the final order.
  int64_t depth = 0, sortOrder = 0;
  bool live = false;    // a task row that is not deleted: it counts as a child
  bool visible = false;
  int node = -1;  // its node, read when visible
  int up = -1;    // the parent's member
  bool bad = false;  // its read failed: an error if the walk meets it
  double storedProgress = 0;
  double leafProgress = 0;
};

}  // namespace

base::Result<std::vector<domain::TaskNode>> TaskRepo::GetSubtree(const base::Ctx& ctx, std::string_view taskUUID) {
  auto log = tclog::WithContext(ctx);
  auto fail = [&](std::string_view what, const base::Error& e) -> base::Result<std::vector<domain::TaskNode>> {
    log.Error(what, "rootTaskUUID", taskUUID, "error", e);
    return base::Fail(e);
  };

  // How many rows to expect: only the buffers' size.
  const int64_t deepest = kTreeWalkLevels + 1;
  auto size = db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM task_ancestry WHERE ancestor_uuid = ? AND distance <= ?",
                                   {taskUUID, deepest});
  if (!size) return fail("task_repo get subtree query failed", size.error());
  std::vector<Member> members;
  std::vector<domain::TaskNode> nodes;
  std::string names;
  members.reserve(static_cast<size_t>(*size));
  nodes.reserve(static_cast<size_t>(*size));
  names.reserve(static_cast<size_t>(*size) * 72);
  // Tens of megabytes on a large tree, mapped afresh by every call.
  base::PrepareLargeBuffer(members.data(), members.capacity() * sizeof(Member));
  base::PrepareLargeBuffer(nodes.data(), nodes.capacity() * sizeof(domain::TaskNode));
  std::vector<std::pair<int, base::Error>> failures;  // member, its read's error
  auto failureOf = [&](int member) -> const base::Error& {
    return std::find_if(failures.begin(), failures.end(), [&](const auto& f) { return f.first == member; })->second;
  };
  int start = -1;
  int64_t startParentRowNumber = 0;
  {
    std::string text;
    auto rows = db_->query(ctx, subtreeSelect(ctx), {taskUUID, deepest});
    if (!rows) return fail("task_repo get subtree query failed", rows.error());
    while (true) {
      auto more = rows->next();
      if (!more) return fail("task_repo get subtree query failed", more.error());
      if (!*more) break;
      const Row& r = rows->row();
      const bool isStart = r.int64(kDistance) == 0;
      Member m;
      auto name = [&](int column, uint32_t& at, uint32_t& bytes) {
        r.textInto(column, text);
        at = static_cast<uint32_t>(names.size());
        bytes = static_cast<uint32_t>(text.size());
        names += text;
      };
      name(kTaskUUID, m.uuidAt, m.uuidSize);
      name(kParentUUID, m.parentAt, m.parentSize);
      m.treeRow = r.int64(kTreeRowID);
      m.number = r.int64(26);
      m.live = r.int64(kLive) != 0;
      m.visible = r.int64(kVisible) != 0;
      if (isStart) {
        start = static_cast<int>(members.size());
        startParentRowNumber = r.int64(kParentRowNumber);
      }
      if (m.visible) {
        // Read in place: a node is large, and every fresh page of a buffer this size costs.
        m.node = static_cast<int>(nodes.size());
        domain::TaskNode& n = nodes.emplace_back();
        base::Status st = scanTaskAndTreeColumns(r, n);
        if (st) st = r.readInto(7, n.ActualEffort);
        if (!st) {
          m.bad = true;
          failures.emplace_back(static_cast<int>(members.size()), st.error());
        }
        n.CommentCount = r.int64(kComments);
        r.textInto(kAssignee, n.AssigneeName);
        if (isStart) {
          r.textInto(kParentTitle, n.ParentTitle);
          n.ParentDisplayID = r.int64(kParentNumber);
          r.textInto(kGrandparentTitle, n.GrandparentTitle);
          n.GrandparentDisplayID = r.int64(kGrandparentNumber);
        }
        m.depth = n.Depth;
        m.sortOrder = n.SortOrder;
        m.storedProgress = r.real(kStoredProgress);
        m.leafProgress = r.real(kLeafProgress);
      }
      members.push_back(std::move(m));
    }
  }
  if (start < 0) {
    auto rows = db_->query(ctx, walkSelect(ctx), {taskUUID, kTreeWalkLevels});
    if (!rows) return fail("task_repo get subtree query failed", rows.error());
    auto walked = scanTaskNodes(ctx, *rows);
    if (!walked) return fail("task_repo get subtree scan failed", walked.error());
    return walked;
  }
  if (!members[start].visible) return std::vector<domain::TaskNode>{};
  if (members[start].bad) return fail("task_repo get subtree scan failed", failureOf(start));

  // Each member's parent, the counts of its child rows, and its children in
  // the order the walk meets them: kids[firstKid[i] .. firstKid[i + 1]).
  const size_t count = members.size();
  auto uuidOf = [&](const Member& m) { return std::string_view(names).substr(m.uuidAt, m.uuidSize); };
  std::unordered_map<std::string_view, int> byUUID;
  byUUID.reserve(count);
  for (size_t i = 0; i < count; ++i) byUUID.emplace(uuidOf(members[i]), static_cast<int>(i));
  std::vector<int64_t> childRows(count), liveChildren(count);
  std::vector<int> firstKid(count + 1);
  for (size_t i = 0; i < count; ++i) {
    Member& m = members[i];
    if (static_cast<int>(i) == start) continue;
    auto it = byUUID.find(std::string_view(names).substr(m.parentAt, m.parentSize));
    if (it == byUUID.end()) continue;
    m.up = it->second;
    ++childRows[m.up];
    if (m.live) ++liveChildren[m.up];
    ++firstKid[m.up + 1];
  }
  for (size_t i = 1; i <= count; ++i) firstKid[i] += firstKid[i - 1];
  std::vector<int> kids(firstKid[count]);
  {
    std::vector<int> next(firstKid.begin(), firstKid.end() - 1);
    for (size_t i = 0; i < count; ++i)
      if (members[i].up >= 0) kids[next[members[i].up]++] = static_cast<int>(i);
  }
  auto byTreeRow = [&](int a, int b) { return members[a].treeRow < members[b].treeRow; };
  for (size_t p = 0; p < count; ++p)
    if (firstKid[p + 1] - firstKid[p] > 1)
      std::sort(kids.begin() + firstKid[p], kids.begin() + firstKid[p + 1], byTreeRow);

  // The walk, level by level as the SQL walk went, stopping at hidden tasks.
  std::vector<int> walk = {start};
  std::vector<char> met(count, 0);
  met[start] = 1;
  for (size_t head = 0, levelEnd = 1, level = 0; head < walk.size(); ++head) {
    if (head == levelEnd) {
      levelEnd = walk.size();
      ++level;
    }
    if (level >= static_cast<size_t>(kTreeWalkLevels)) break;
    const int p = walk[head];
    for (int k = firstKid[p]; k < firstKid[p + 1]; ++k) {
      const int c = kids[k];
      if (met[c] || !members[c].visible) continue;
      if (members[c].bad) return fail("task_repo get subtree scan failed", failureOf(c));
      met[c] = 1;
      walk.push_back(c);
    }
  }

  // Counts, progress, parent and grandparent; the start's own parent and
  // grandparent were read with it. The members are met in their rows' order,
  // in which their nodes lie, rather than at random in the walk's.
  auto nodeOf = [&](int i) -> domain::TaskNode& { return nodes[members[i].node]; };
  const domain::TaskNode& first = nodeOf(start);
  for (int i = 0; i < static_cast<int>(count); ++i) {
    if (!met[i]) continue;
    const Member& m = members[i];
    domain::TaskNode& n = nodeOf(i);
    n.ChildrenCount = liveChildren[i];
    n.Progress = childRows[i] > 0 ? m.storedProgress : m.leafProgress;
    if (i != start) {
      n.ParentTitle = nodeOf(m.up).Title;
      n.ParentDisplayID = members[m.up].number;
      if (m.up == start) {
        n.GrandparentTitle = first.ParentTitle;
        n.GrandparentDisplayID = startParentRowNumber;
      } else {
        n.GrandparentTitle = nodeOf(members[m.up].up).Title;
        n.GrandparentDisplayID = members[members[m.up].up].number;
      }
    }
    fixRootDisplayID(ctx, n);
  }

  // Shallow first, then by place among siblings; ties keep the walk's order.
  // The keys are sorted, not the nodes: a node is large and far from the next.
  struct Key {
    int64_t depth, sortOrder;
    int node;
  };
  std::vector<Key> keys;
  keys.reserve(walk.size());
  for (int i : walk) keys.push_back({members[i].depth, members[i].sortOrder, members[i].node});
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.sortOrder < b.sortOrder;
  });
  // The nodes into that order where they lie, those not met after them: each
  // cycle of the permutation is followed once, every node moved once.
  std::vector<int> from(nodes.size(), -1);  // the node that goes to each place
  std::vector<char> placed(nodes.size(), 0);
  for (size_t k = 0; k < keys.size(); ++k) {
    from[k] = keys[k].node;
    placed[keys[k].node] = 1;
  }
  for (size_t k = keys.size(), i = 0; i < nodes.size(); ++i)
    if (!placed[i]) from[k++] = static_cast<int>(i);
  std::vector<char> done(nodes.size(), 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (done[i] || from[i] == static_cast<int>(i)) continue;
    domain::TaskNode held = std::move(nodes[i]);
    size_t at = i;
    while (true) {
      done[at] = 1;
      const auto source = static_cast<size_t>(from[at]);
      if (source == i) {
        nodes[at] = std::move(held);
        break;
      }
      nodes[at] = std::move(nodes[source]);
      at = source;
    }
  }
  nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(walk.size()), nodes.end());
  return nodes;
}

}  // namespace vostrel::sqlite
