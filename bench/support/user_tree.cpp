/*
 * Generates a task database shaped like a long-used one: a tree up to six levels deep with tags,
 * dates, descriptions, sync stamps, comments and dependencies. FillUserTree first lays the whole
 * tree out in memory, then writes it row by row, collecting in the returned UserTree the names and
 * counts a benchmark needs. AddCommentsAndDependencies works from the row ids those inserts
 * produced, so it comes second. WriteUserTree runs both in one transaction on a new file and then
 * opens that file once more. The random choices come from one seeded generator, so the same
 * arguments give the same tree.
 */
#include "bench/support/user_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "bench/support/bench_support.h"
#include "core/repository/sqlite/db/open.h"

namespace vostrel::bench {

namespace {

constexpr int64_t kBaseMs = 1718000000000;  // the first task's creation time
constexpr int64_t kDayMs = 86400000;
constexpr std::string_view kNode = "benchnode";
constexpr std::array<std::string_view, 12> kTags = {"工作", "个人", "紧急", "会议", "文档", "评审",
                                                    "客户", "学习", "健康", "家庭", "财务", "旅行"};
// The fields a task created by the tool carries a stamp for.
constexpr std::array<std::string_view, 16> kStampedFields = {
    "assignee_uuid", "completed_at_ms", "date_lock", "deleted_at_ms", "description", "due_date_ms",
    "parent_uuid",   "points_centi",    "priority",  "progress",      "sort_order",  "star",
    "start_date_ms", "status",          "tag_uuids", "title"};

// Builds one JSON object in which each field has the same stamp, such as
// "title":"1718000000000.0.benchnode". Nothing is escaped, as the field names and the node are
// plain ASCII words.
std::string fieldStamps(int64_t ms) {
  std::string out = "{";
  for (std::string_view f : kStampedFields) {
    if (out.size() > 1) out += ',';
    out += fmt::format("\"{}\":\"{}.0.{}\"", f, ms, kNode);
  }
  return out + "}";
}

// Takes the whole of an unsigned draw below `n`.
struct Draw {
  // The standard fixes the numbers mt19937 yields for a seed, but not what its distributions make
  // of them; taking the remainder directly keeps the results equal across standard libraries. One
  // generator serves all choices, so an added or moved draw changes everything drawn after it.
  std::mt19937 rng;
  // `n` must not be zero.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
  // percent(20) holds for the draws 0 to 19 out of 0 to 99.
  bool percent(uint32_t p) { return below(100) < p; }
};

// A task before it is written. Its index in the vector is also its number, its display id and the
// tail of its uuid, so rows are appended and not reordered.
struct Laid {
  std::string uuid, parent, title;
  int depth = 0;
  bool leaf = false;
};

}  // namespace

// The number is padded to twelve digits: 42 ends in 000000000042. Callers can name any task from
// its number alone.
std::string UserTreeUuid(int64_t k) {
  return fmt::format("00000000-0000-4000-8000-{:012d}", k);
}

// Fewer than 100 tasks are raised to 100, so `tree.tasks` can differ from what was asked. An
// insert that fails returns at once and leaves the earlier rows to the caller's transaction.
base::Result<UserTree> FillUserTree(const base::Ctx& ctx, sqlite::Executor& db, int64_t tasks, uint32_t seed) {
  tasks = std::max<int64_t>(tasks, 100);
  Draw draw{std::mt19937(seed)};
  UserTree tree;
  tree.tasks = tasks;
  tree.inbox = UserTreeUuid(0);
  tree.searchWord = "周报";
  for (std::string_view t : kTags) tree.tagNames.emplace_back(t);

  // The shape first: projects, each with three to five sections of two to four
  // modules, then the leaves under random modules; one leaf in eight goes under
  // the module's previous leaf instead, a chain six levels deep.
  std::vector<Laid> laid;
  laid.reserve(static_cast<size_t>(tasks));
  laid.push_back({tree.inbox, "", "Inbox", 0, false});
  // One project per 250 tasks within 4 to 400: 50,000 tasks give 200 projects, and 100 tasks give
  // 4.
  const int64_t projects = std::clamp<int64_t>(tasks / 250, 4, 400);
  std::vector<size_t> modules;
  // All three loops check the total, since a project can take 1 + 5 + 20 = 26 rows and four of
  // those plus the Inbox would pass the minimum of 100.
  for (int64_t p = 0; p < projects && static_cast<int64_t>(laid.size()) < tasks; ++p) {
    const std::string project = UserTreeUuid(static_cast<int64_t>(laid.size()));
    laid.push_back({project, tree.inbox, fmt::format("项目 {}", p + 1), 1, false});
    const uint32_t sections = 3 + draw.below(3);
    for (uint32_t s = 0; s < sections && static_cast<int64_t>(laid.size()) < tasks; ++s) {
      const std::string section = UserTreeUuid(static_cast<int64_t>(laid.size()));
      laid.push_back({section, project, fmt::format("阶段 {}-{}", p + 1, s + 1), 2, false});
      const uint32_t mods = 2 + draw.below(3);
      for (uint32_t m = 0; m < mods && static_cast<int64_t>(laid.size()) < tasks; ++m) {
        // Taken before the push, so it is the index the module is about to have.
        modules.push_back(laid.size());
        laid.push_back({UserTreeUuid(static_cast<int64_t>(laid.size())), section,
                        fmt::format("模块 {}-{}-{}", p + 1, s + 1, m + 1), 3, false});
      }
    }
  }
  // For each module, the index of the leaf that may still get a child. 0 can stand for none
  // because index 0 is the Inbox.
  std::vector<size_t> lastLeaf(modules.size(), 0);
  while (static_cast<int64_t>(laid.size()) < tasks) {
    const size_t k = laid.size();
    // `modules` is not empty here: with at least 100 tasks the first project gets at least one
    // full section.
    const size_t m = draw.below(static_cast<uint32_t>(modules.size()));
    // The chance is drawn only when the module has a leaf to chain to.
    const bool chained = lastLeaf[m] != 0 && draw.percent(12);
    const std::string& parent = chained ? laid[lastLeaf[m]].uuid : laid[modules[m]].uuid;
    const int64_t n = static_cast<int64_t>(k);
    // Every tenth number among the leaves carries the search word, so a search has a known share
    // of about a tenth of them to find.
    std::string title = n % 10 == 0 ? fmt::format("写{} {}", tree.searchWord, n) : fmt::format("任务 {}", n);
    laid.push_back({UserTreeUuid(n), parent, std::move(title), chained ? 5 : 4, true});
    if (chained) {
      // The former leaf is now a parent, so the writing loop below gives it no due date,
      // completion or description.
      laid[lastLeaf[m]].leaf = false;
      lastLeaf[m] = 0;  // a chain ends at depth 5
    } else {
      lastLeaf[m] = k;
    }
  }

  // The tags and their task counts.
  std::vector<std::string> tagUuids;
  for (size_t t = 0; t < kTags.size(); ++t) tagUuids.push_back(fmt::format("bench-tag-{:02d}", t + 1));
  std::vector<int64_t> tagCounts(kTags.size(), 0);

  const std::string description =
      "本周计划与回顾：整理需求、评审设计、跟进缺陷、同步进度。Notes on scope, risks and the next steps. ";
  const int64_t middle = tasks / 2;
  // Parents were laid before their children, so they are written first as well. A condition such
  // as `row.leaf && draw.percent(20)` uses up a draw for leaves only.
  for (size_t k = 0; k < laid.size(); ++k) {
    const Laid& row = laid[k];
    const int64_t n = static_cast<int64_t>(k);
    // Tasks are created a minute apart, in number order.
    const int64_t created = kBaseMs + n * 60000;
    const bool done = row.leaf && draw.percent(20);
    const bool due = row.leaf && draw.percent(40);
    const bool tagged = k > 0 && draw.percent(41);
    std::vector<size_t> mine;
    if (tagged) {
      const uint32_t count = 1 + draw.below(3);
      // Repeats are drawn again, so a task does not get the same tag twice and the counts stay
      // right. At most three of twelve tags are wanted, so there is always a free one.
      while (mine.size() < count) {
        const size_t t = draw.below(static_cast<uint32_t>(kTags.size()));
        if (std::find(mine.begin(), mine.end(), t) == mine.end()) mine.push_back(t);
      }
    }
    // Due dates run through 240 days and start over: number 241 is due one day and 18 hours after
    // the base time, like number 1. The start date is seven days earlier.
    const int64_t dueMs = kBaseMs + (n % 240) * kDayMs + 18 * 3600000;
    // The braces matter: elements of a braced list are evaluated from left to right, which fixes
    // the order of the draws for description, points and priority. Values must follow the column
    // order of the statement below.
    sqlite::Binds task{row.uuid,
                       row.title,
                       row.leaf && draw.percent(30) ? sqlite::Value(description + description) : sqlite::Value(),
                       due ? sqlite::Value(dueMs - 7 * kDayMs) : sqlite::Value(),
                       due ? sqlite::Value(dueMs) : sqlite::Value(),
                       done ? 2 : 0,
                       done ? sqlite::Value(created + kDayMs) : sqlite::Value(),
                       k == 0 ? 0 : 10 * (1 + static_cast<int64_t>(draw.below(5))),
                       static_cast<int64_t>(draw.below(4)),
                       created,
                       created,
                       created,
                       std::string(kNode),
                       fieldStamps(created)};
    auto r = db.exec(ctx,
                     "INSERT INTO tasks (uuid, title, description, start_date, due_date, status, completed_at, "
                     "points_centi, priority, created_at, updated_at, hlc_ms, hlc_node, field_hlc, sync_state) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                     task);
    if (!r) return base::Fail(r.error());
    r = db.exec(ctx,
                "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id, "
                "sort_order, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {row.uuid, row.uuid, tree.inbox, k == 0 ? sqlite::Value() : sqlite::Value(row.parent),
                 static_cast<int64_t>(row.depth), n, n, created});
    if (!r) return base::Fail(r.error());
    // Each tag is stored in both entity_tags and task_tags, and counted here for the tag's own
    // row.
    for (size_t t : mine) {
      ++tagCounts[t];
      r = db.exec(ctx,
                  "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, hlc_counter, "
                  "hlc_node, sync_state, created_at, updated_at) VALUES ('task', ?, ?, NULL, ?, 0, ?, 0, ?, ?)",
                  {row.uuid, tagUuids[t], created, std::string(kNode), created, created});
      if (!r) return base::Fail(r.error());
      r = db.exec(ctx, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES (?, ?, ?)",
                  {row.uuid, tagUuids[t], created});
      if (!r) return base::Fail(r.error());
    }
    if (tagged) ++tree.taggedTasks;
    if (due) ++tree.dueLeaves;
    if (row.depth == 5) ++tree.deepest;
    // Picks the first task from the middle on that is an open, tagged leaf directly under a
    // module. `row.leaf` also rules out a leaf that got a chained child. If none fits, `leafUuid`
    // stays empty.
    if (tree.leafUuid.empty() && n >= middle && row.depth == 4 && row.leaf && !done && tagged) {
      tree.leafUuid = row.uuid;
      tree.leafNumber = n;
      tree.moduleUuid = row.parent;
    }
  }
  // Up to 512 leaves with the lowest numbers, without the one picked above, so that work on them
  // leaves that one alone.
  for (size_t k = 1; k < laid.size() && tree.otherLeaves.size() < 512; ++k)
    if (laid[k].leaf && static_cast<int64_t>(k) != tree.leafNumber) tree.otherLeaves.push_back(static_cast<int64_t>(k));
  // Written last because task_count is known only after the tasks have been gone through.
  for (size_t t = 0; t < kTags.size(); ++t) {
    auto r = db.exec(
        ctx,
        "INSERT INTO tags (uuid, name, color, task_count, last_used_at, hlc_ms, hlc_node, created_at, "
        "updated_at) VALUES (?, ?, '#1976D2', ?, ?, ?, ?, ?, ?)",
        {tagUuids[t], std::string(kTags[t]), tagCounts[t], kBaseMs, kBaseMs, std::string(kNode), kBaseMs, kBaseMs});
    if (!r) return base::Fail(r.error());
  }
  // The Inbox's identity as the app records the Inbox it made: a user's file has it, and the tasks
  // tab's start reads the other roots only when it is there.
  auto r = db.exec(ctx, "INSERT INTO settings (key, value, created_at, updated_at) VALUES (?, ?, ?, ?), (?, ?, ?, ?)",
                   {"inbox_task_uuid", tree.inbox, kBaseMs, kBaseMs, "inbox_identity_source", "observed:" + tree.inbox,
                    kBaseMs, kBaseMs});
  if (!r) return base::Fail(r.error());
  return tree;
}

// Both statements find tasks by row id and expect ids from 1 up without gaps, as FillUserTree
// leaves them in an empty table.
base::Status AddCommentsAndDependencies(const base::Ctx& ctx, sqlite::Executor& db, int64_t comments,
                                        int64_t dependencies) {
  // The series yields its first row without a condition, so a count of zero has to be kept out
  // here or it would still insert one comment.
  if (comments > 0) {
    // Comments go round the tasks: with 3 tasks, comments 0 to 2 go to ids 1 to 3 and comment 3 to
    // id 1 again. Each round adds a millisecond, so the comments of one task have distinct times:
    // comment 0 is 1 ms after the task, comment 3 is 2 ms after.
    auto r = db.exec(ctx,
                     "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?), "
                     "n(c) AS (SELECT COUNT(*) FROM tasks) "
                     "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, hlc_ms, "
                     "hlc_counter, hlc_node, sync_state, sync_change_id) "
                     "SELECT printf('cm%019d', i), t.uuid, '评论 ' || i, t.created_at + 1 + i / n.c, "
                     "t.created_at + 1 + i / n.c, t.hlc_ms + 1 + i / n.c, 0, ?, 0, printf('cm%019d', i) "
                     "FROM k, n JOIN tasks t ON t.id = 1 + i % n.c",
                     {comments, std::string(kNode)});
    if (!r) return base::Fail(r.error());
  }
  if (dependencies > 0) {
    // Makes one long chain in which id 2 depends on id 3, id 3 on id 4 and so on, leaving out the
    // Inbox at id 1. The joins drop pairs past the last task, so 100 tasks give at most 98
    // dependencies, however many are asked for.
    auto r = db.exec(ctx,
                     "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?) "
                     "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, type, created_at, "
                     "updated_at, hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id) "
                     "SELECT printf('dp%019d', i), a.uuid, b.uuid, 'FS', a.created_at, a.created_at, a.hlc_ms, 0, ?, "
                     "0, printf('dp%019d', i) FROM k JOIN tasks a ON a.id = 2 + i JOIN tasks b ON b.id = 3 + i",
                     {dependencies, std::string(kNode)});
    if (!r) return base::Fail(r.error());
  }
  return {};
}

UserTree WriteUserTree(const std::string& path, int64_t tasks, uint32_t seed, int64_t comments, int64_t dependencies) {
  const base::Ctx ctx = QuietCtx("user-tree");
  auto db = MigratedDb(ctx, path);
  UserTree tree;
  auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    auto filled = FillUserTree(ctx, tx, tasks, seed);
    if (!filled) return base::Fail(filled.error());
    // Moved out of the lambda, as the transaction hands back only a status.
    tree = std::move(*filled);
    return AddCommentsAndDependencies(ctx, tx, comments, dependencies);
  });
  if (!st) {
    std::fprintf(stderr, "user tree %s: %s\n", path.c_str(), st.error().message().c_str());
    std::abort();
  }
  (void)db->close();
  // Opened once as the app and the tool open it: the open's tag upkeep sets itself up on a file
  // the first time (a pass over every tagged task), which a user's file has long had.
  auto opened = sqlite::Open(ctx, path);
  if (!opened) {
    std::fprintf(stderr, "user tree %s: %s\n", path.c_str(), opened.error().message().c_str());
    std::abort();
  }
  (void)(*opened)->close();
  return tree;
}

}  // namespace vostrel::bench
