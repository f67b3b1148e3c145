// The descendant mode of the filtered list and its count, read from the
// ancestry rows, against the plain query that walks the tree rows, on a tree
// whose rows tie in every sort key, with deleted and archived tasks in the
// middle of branches, for a large scope and a small one.
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/repository/sqlite/task/task_columns.h"
#include "core/repository/sqlite/task/task_repo_query.h"
#include "tests/core/repository/sqlite/task/query/query_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

// The walk the descendant mode read before the ancestry rows existed: live,
// visible tasks only, at most 64 levels down.
constexpr std::string_view kPlainWalk =
    "WITH RECURSIVE sub(uuid, id, lvl) AS (SELECT c.uuid, c.id, 1 FROM task_tree ct JOIN tasks c ON c.uuid = "
    "ct.task_uuid WHERE ct.parent_task_uuid = ?1 AND c.deleted_at IS NULL AND c.is_archive = 0 UNION SELECT c.uuid, "
    "c.id, s.lvl + 1 FROM sub s JOIN task_tree ct ON ct.parent_task_uuid = s.uuid JOIN tasks c ON c.uuid = "
    "ct.task_uuid WHERE s.lvl < 64 AND c.deleted_at IS NULL AND c.is_archive = 0) ";

struct Order {
  std::string sortBy;
  bool asc = false;
  std::string sql;  // the plain query's ORDER BY
};

class DescendantsTest : public QueryTest {
 protected:
  // "R" with three branches of 30; every task ties with others in its creation
  // time, change time, points, status, dates and star. A deleted task and an
  // archived one each hide their subtrees; "S" is a second root.
  void SetUp() override {
    QueryTest::SetUp();
    add(aTask("R"));
    add(aTask("S"));
    int n = 0;
    for (const char* branch : {"b1", "b2", "b3"}) {
      add(aTask(branch).under("R", "R", 1).created(1718000000000 + (n % 3) * 1000));
      std::string parent = branch;
      for (int k = 0; k < 30; ++k, ++n) {
        const std::string uuid = std::string(branch) + fmt::format("-{}", k);
        const int depth = 2 + k / 10;
        TaskRow row =
            aTask(uuid).under(k % 10 == 0 ? parent : std::string(branch) + fmt::format("-{}", k / 10 * 10), "R", depth);
        row.created(1718000000000 + (n % 4) * 1000).points(10 * (1 + n % 3)).withStatus(n % 3).titled("任务 " +
                                                                                                      std::to_string(n % 5));
        add(row);
        setDates(uuid, n % 2 ? std::optional<int64_t>(kToday + (n % 3) * kDay) : std::nullopt,
                 n % 3 ? std::optional<int64_t>(kToday + (n % 2) * kDay) : std::nullopt);
        setUpdated(uuid, 1718100000000 + (n % 5));
        if (n % 7 == 0) setStar(uuid);
        if (k % 10 == 0) parent = uuid;
      }
    }
    exec("UPDATE tasks SET deleted_at = 5 WHERE uuid = 'b1-10'");
    exec("UPDATE tasks SET is_archive = 1 WHERE uuid = 'b2-20'");
    add(aTask("s1").under("S", "S", 1));
  }

  // The dashboard's four counts over the open leaves below the parent: due
  // today, overdue, spanning today, starting today.
  static std::vector<repository::FilteredTaskParams> dashboardCounts(const std::string& parent) {
    std::vector<repository::FilteredTaskParams> out(4);
    for (auto& p : out) {
      p.ShowTodo = p.ShowInProgress = p.ShowChildTasks = true;
      p.IncludeAllDescendants = true;
      p.ParentUUID = parent;
    }
    out[0].Period = "today";
    out[1].Period = "overdue";
    out[2].SpanContainsDate = kToday;
    out[3].StartDateOnDate = kToday;
    return out;
  }
  // The plain query's conditions of dashboardCounts()[i].
  static std::string dashboardMatch(size_t i) {
    const std::string open =
        " AND t.status IN (0, 1) AND NOT EXISTS (SELECT 1 FROM task_tree tt_l JOIN tasks t_l ON t_l.uuid = "
        "tt_l.task_uuid AND t_l.deleted_at IS NULL WHERE tt_l.parent_task_uuid = t.uuid)";
    const std::string today0 = std::to_string(kToday), today1 = std::to_string(kToday + kDay);
    const std::string last = "COALESCE(NULLIF(t.due_date, 0), t.start_date)";
    const std::string first = "COALESCE(NULLIF(t.start_date, 0), t.due_date)";
    const std::string dates[] = {
        " AND t.due_date >= " + today0 + " AND t.due_date < " + today1,
        " AND " + last + " > 0 AND " + last + " < " + today0,
        " AND ((t.planned_start IS NOT NULL AND t.planned_end IS NOT NULL AND t.planned_start < " + today1 +
            " AND t.planned_end >= " + today0 +
            ") OR ((t.planned_start IS NULL OR t.planned_end IS NULL) AND (t.start_date > 0 OR t.due_date > 0) AND " +
            first + " < " + today1 + " AND " + last + " >= " + today0 + "))",
        " AND t.start_date >= " + today0 + " AND t.start_date < " + today1,
    };
    return open + dates[i];
  }

  // `archived`: archived tasks are listed, like the rest.
  std::vector<std::string> plain(const std::string& parent, const std::string& extra, const Order& o, int64_t limit,
                                 int64_t offset, bool archived = false) {
    std::vector<std::string> out;
    std::string sql = std::string(kPlainWalk) +
                      "SELECT t.uuid FROM tasks t LEFT JOIN task_tree tt ON t.uuid = tt.task_uuid WHERE t.id IN "
                      "(SELECT id FROM sub WHERE uuid <> ?1) AND t.deleted_at IS NULL AND t.is_archive = 0" +
                      extra + " ORDER BY " + o.sql + " LIMIT ?2 OFFSET ?3";
    for (size_t at; archived && (at = sql.find("is_archive = 0")) != std::string::npos;)
      sql.replace(at, 14, "is_archive IN (0, 1)");
    for (const auto& r : Must(db_->queryAll(ctx(), sql, {parent, limit > 0 ? limit : -1, offset})))
      out.push_back(r.text(0));
    return out;
  }
};

TEST_F(DescendantsTest, GivesThePlainWalksRowsInItsOrder) {
  const std::vector<Order> orders = {
      {"", false, "t.created_at DESC, t.id DESC"},
      {"createdAt", true, "t.star DESC, t.created_at ASC, t.id ASC"},
      {"updatedAt", false, "t.star DESC, t.updated_at DESC, t.id ASC"},
      {"points", false, "t.star DESC, t.points_centi DESC, t.id ASC"},
      {"status", true, "t.star DESC, t.status ASC, t.id ASC"},
      {"plannedEnd", true,
       "t.star DESC, CASE WHEN t.due_date IS NULL OR t.due_date = 0 THEN 1 ELSE 0 END, t.due_date ASC, t.id ASC"},
      {"plannedStart", false,
       "t.star DESC, CASE WHEN t.start_date IS NULL OR t.start_date = 0 THEN 1 ELSE 0 END, t.start_date DESC, t.id "
       "ASC"},
  };
  struct Filter {
    std::string name;
    std::string search;
    bool onlyInProgress = false;
    std::string extra;  // the plain query's matching conditions
  };
  const std::vector<Filter> filters = {
      {"every status", "", false, ""},
      {"in progress only", "", true, " AND t.status IN (1)"},
      {"a search", "任务 3", false,
       " AND (t.title LIKE '%任务 3%' OR t.description LIKE '%任务 3%' OR COALESCE(CAST(tt.display_id AS TEXT), '') "
       "LIKE '%任务 3%')"},
  };
  struct Page {
    int64_t limit, offset;
  };
  for (const std::string parent : {"R", "b3", "b1-0", "S", "b3-29"}) {
    for (const Order& o : orders) {
      for (const Filter& f : filters) {
        for (const Page page : {Page{0, 0}, Page{7, 0}, Page{7, 12}, Page{50, 80}}) {
          SCOPED_TRACE(parent + " / " + (o.sortBy.empty() ? "default" : o.sortBy) + " / " + f.name + " / " +
                       std::to_string(page.limit) + fmt::format("+{}", page.offset));
          auto p = allUnder(parent);
          p.IncludeAllDescendants = true;
          p.ShowParentTasks = p.ShowChildTasks = true;
          if (f.onlyInProgress) p.ShowTodo = p.ShowDone = p.ShowDiscard = false;
          p.Search = f.search;
          p.SortBy = o.sortBy;
          p.SortAsc = o.asc;
          p.Limit = page.limit;
          p.Offset = page.offset;
          EXPECT_EQ(UUIDs(Must(repo_->ListFiltered(ctx(), p, today()))),
                    plain(parent, f.extra, o, page.limit, page.offset));
          if (page.limit == 0 && page.offset == 0) {
            EXPECT_EQ(Must(repo_->CountMatching(ctx(), p, today())),
                      static_cast<int64_t>(plain(parent, f.extra, o, 0, 0).size()));
          }
        }
      }
    }
  }
}

TEST_F(DescendantsTest, ALargeScopeGivesTheSameRowsAsASmallOne) {
  // Past the size where the scope is read in the list's order instead of from its ancestry rows.
  for (int k = 0; k < 2100; ++k) add(aTask(fmt::format("x{}", k)).under("S", "S", 1).created(1718000000000 + k % 9));
  exec("UPDATE tasks SET deleted_at = 5 WHERE uuid = 'x7'");
  auto p = allUnder("S");
  p.IncludeAllDescendants = true;
  p.ShowParentTasks = p.ShowChildTasks = true;
  const Order newest{"", false, "t.created_at DESC, t.id DESC"};
  for (const auto& [limit, offset] : std::vector<std::pair<int64_t, int64_t>>{{50, 0}, {50, 2000}, {0, 0}}) {
    p.Limit = limit;
    p.Offset = offset;
    EXPECT_EQ(UUIDs(Must(repo_->ListFiltered(ctx(), p, today()))), plain("S", "", newest, limit, offset))
        << limit << "+" << offset;
  }
  EXPECT_EQ(Must(repo_->CountMatching(ctx(), p, today())), 2100);
}

// A page reads its parents' titles and numbers once per parent, takes the
// roll-up or the done state from its tree children itself, and counts gone
// children, comments and dependencies after its rows: every listed task
// carries what the single-task columns joined to its own row give, below
// deleted, archived and vanished parents and grandparents, for tasks with and
// without a number or a tree row, siblings that share a parent, and comments
// and edges that are deleted or lead to deleted tasks, both ways.
TEST_F(DescendantsTest, ListedTasksCarryTheColumnsOfTheSingleTaskRead) {
  exec("UPDATE tasks SET progress = 0.25 WHERE uuid IN ('b1', 'b2-0', 'b3-10')");
  exec("UPDATE tasks SET progress = NULL WHERE uuid = 'b3-20'");
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid IN ('b2-0', 'b3')");
  exec("DELETE FROM tasks WHERE uuid = 'b3-10'");
  add(aTask("b1-1-leaf").under("b1-1", "R", 3).withStatus(2));
  add(aTask("loose").withoutTree());
  // An untitled parent, and a parent whose uuid and title JSON would have to
  // escape: its page reads the ancestry parent by parent.
  exec("UPDATE tasks SET title = '' WHERE uuid = 'b2-10'");
  add(aTask("q\"uote").under("b3-0", "R", 3).titled("引\"号 😀\n"));
  add(aTask("q-kid").under("q\"uote", "R", 4));
  add(aTask("q-grandkid").under("q-kid", "R", 5));
  // A deleted task that is one listed task's parent and another's grandparent:
  // its number still shows as the grandparent's.
  add(aTask("ghost").under("R", "R", 1).numbered(90).titled("ghost").deleted());
  add(aTask("g-kid").under("ghost", "R", 2).numbered(91).titled("kid"));
  add(aTask("g-grandkid").under("g-kid", "R", 3).numbered(92));
  auto comment = [&](std::string_view task, bool deleted) {
    static int n = 0;
    exec(
        "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, deleted_at) VALUES (?, ?, 'x', "
        "1, 1, ?)",
        {"cm-" + std::to_string(++n), task, deleted ? std::optional<int64_t>(7) : std::nullopt});
  };
  for (const char* task : {"b1-1", "b1-1", "b1-2", "q\"uote", "b2-1"}) comment(task, false);
  for (const char* task : {"b1-1", "b2-0", "ghost"}) comment(task, true);
  // b1-1 and b1-2 share their parent b1-0; ghost and b1-10 are deleted.
  addEdge("b1-1", "b1-2");
  addEdge("b1-2", "b1-1");
  addEdge("b1-1", "b3-1");
  addEdge("b3-1", "b1-1");
  addEdge("b1-2", "b1-10");
  addEdge("b1-10", "b1-2");
  addEdge("b1-1", "ghost");
  addEdge("b2-1", "b1-1", 9);
  addEdge("b1-1", "b2-2", 9);
  addEdge("q\"uote", "b1-1");
  addEdge("b1-2", "q\"uote");
  addEdge("g-kid", "b1-2");
  // The counts as one subquery per row gave them.
  const std::string dependencyCounts =
      "(SELECT COUNT(*) FROM task_dependencies d WHERE d.task_uuid = t.uuid AND d.deleted_at_ms IS NULL AND EXISTS "
      "(SELECT 1 FROM tasks o WHERE o.uuid = d.depends_on_uuid AND o.deleted_at IS NULL)), (SELECT COUNT(*) FROM "
      "task_dependencies d WHERE d.depends_on_uuid = t.uuid AND d.deleted_at_ms IS NULL AND EXISTS (SELECT 1 FROM "
      "tasks o WHERE o.uuid = d.task_uuid AND o.deleted_at IS NULL))";
  const std::string plainSql =
      "SELECT " + std::string(taskcols::kChildrenCount) + ", " + std::string(taskcols::kProgress) + ", " +
      std::string(taskcols::kAncestry) + ", " + std::string(taskcols::kCommentCount) + ", " + dependencyCounts +
      std::string(taskcols::kFromTaskAndTree) + std::string(taskcols::kAncestryJoins) + " WHERE t.uuid = ?";
  int checked = 0;
  int64_t counted = 0;
  auto expectPlain = [&](const std::vector<domain::Task>& tasks, const std::string& what) {
    for (const auto& t : tasks) {
      const auto r = row(plainSql, {t.UUID});
      SCOPED_TRACE(what + " " + t.UUID);
      EXPECT_EQ(t.ChildrenCount, r.int64(0));
      EXPECT_EQ(t.Progress, r.real(1));
      EXPECT_EQ(t.ParentTitle, r.text(2));
      EXPECT_EQ(t.ParentDisplayID, r.int64(3));
      EXPECT_EQ(t.GrandparentTitle, r.text(4));
      EXPECT_EQ(t.GrandparentDisplayID, r.int64(5));
      std::vector<domain::Ancestor> ancestors;
      if (!r.text(4).empty()) ancestors.push_back({r.int64(5), r.text(4)});
      if (!r.text(2).empty()) ancestors.push_back({r.int64(3), r.text(2)});
      EXPECT_EQ(t.Ancestors, ancestors);
      EXPECT_EQ(t.CommentCount, r.int64(6));
      EXPECT_EQ(t.DependencyUpCount, r.int64(7));
      EXPECT_EQ(t.DependencyDownCount, r.int64(8));
      EXPECT_EQ(t.DependencyCount, r.int64(7) + r.int64(8));
      counted += r.int64(6) + r.int64(7) + r.int64(8);
      ++checked;
    }
  };
  for (const std::string parent : {"R", "b1", "b1-10", "b1-11", "b2-0", "b2-20", "b3-10", "b3", "S", "q\"uote", "ghost"}) {
    for (const bool descendants : {false, true}) {
      auto p = allUnder(parent);
      p.IncludeAllDescendants = descendants;
      p.ShowParentTasks = p.ShowChildTasks = true;
      expectPlain(Must(repo_->ListFiltered(ctx(), p, today())), parent);
      p.Limit = 7;
      p.Offset = 2;
      expectPlain(Must(repo_->ListFiltered(withArchived(), p, today())), parent + " page");
    }
  }
  expectPlain(Must(repo_->ListRecentTasks(ctx(), 50, {}, "", "", "")), "recent");
  EXPECT_GT(checked, 300);
  EXPECT_GT(counted, 40) << "the comments and edges are on listed tasks";
}

// The scope's size picks the plan. It is probed once and kept until the
// database changes, so a scope that grows past the small size is read in the
// list's order from the next page on.
TEST_F(DescendantsTest, TheScopeIsProbedAgainOnlyAfterTheDatabaseChanges) {
  struct Seen {
    int probes = 0;
    int large = 0;
  } seen;
  sqlite3_trace_v2(
      db_->handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* s, void*, void* sql) -> int {
        const std::string_view text(static_cast<const char*>(sql));
        auto& seen = *static_cast<Seen*>(s);
        if (text.starts_with("SELECT COUNT(*) FROM (SELECT 1 FROM task_ancestry")) ++seen.probes;
        if (text.starts_with("WITH hidden_inner")) ++seen.large;
        return 0;
      },
      &seen);
  auto p = allUnder("S");
  p.IncludeAllDescendants = true;
  p.ShowParentTasks = p.ShowChildTasks = true;
  p.Limit = 50;
  const Order newest{"", false, "t.created_at DESC, t.id DESC"};
  EXPECT_EQ(UUIDs(Must(repo_->ListFiltered(ctx(), p, today()))), plain("S", "", newest, 50, 0));
  EXPECT_EQ(Must(repo_->CountMatching(ctx(), p, today())), 1);
  EXPECT_EQ(UUIDs(Must(repo_->ListFiltered(ctx(), p, today()))), plain("S", "", newest, 50, 0));
  EXPECT_EQ(seen.probes, 1) << "the count and the next page take the first probe";
  EXPECT_EQ(seen.large, 0);

  for (int k = 0; k < 2100; ++k) add(aTask(fmt::format("x{}", k)).under("S", "S", 1).created(1718000000000 + k % 9));
  EXPECT_EQ(UUIDs(Must(repo_->ListFiltered(ctx(), p, today()))), plain("S", "", newest, 50, 0));
  EXPECT_EQ(seen.probes, 2);
  EXPECT_EQ(seen.large, 1) << "the grown scope is read as a large one";
  sqlite3_trace_v2(db_->handle(), 0, nullptr, nullptr);
}

// A large scope whose rows tie in creation time, with deleted, archived and
// vanished parents hiding their children, a deleted leaf, numbers and tags
// (one link deleted):
// the searches and the counts the dashboard takes over the whole scope give
// what the plain walk gives.
TEST_F(DescendantsTest, ALargeScopeWithHiddenBranchesSearchesAndCountsLikeThePlainWalk) {
  addTag("g1", "周报");
  for (int k = 0; k < 2100; ++k) {
    const std::string uuid = fmt::format("x{}", k);
    add(aTask(uuid)
            .under("S", "S", 1)
            .numbered(100000 + k)
            .created(1718000000000 + k % 9)
            .withStatus(k % 4)
            .titled(fmt::format("任务 {}", k)));
    if (k % 6) setDates(uuid, kToday + (k % 5 - 2) * kDay, kToday + (k % 7 - 3) * kDay);
    if (k % 50 == 0) setPlanned(uuid, kToday - kDay, kToday + kDay);
    if (k % 100 == 1) tagTask(uuid, "g1");
  }
  for (int k = 0; k < 10; ++k) {
    for (int c = 0; c < 3; ++c) {
      const std::string uuid = fmt::format("y{}-{}", k, c);
      add(aTask(uuid)
              .under(fmt::format("x{}", k), "S", 2)
              .created(1718000000000 + c)
              .titled(fmt::format("任务 子{}", c)));
      setDates(uuid, kToday, kToday + c * kDay);
      if (c == 1) tagTask(uuid, "g1");
    }
  }
  exec("UPDATE tasks SET deleted_at = 5 WHERE uuid IN ('x3', 'x7')");
  exec("UPDATE tasks SET is_archive = 1 WHERE uuid = 'x5'");
  // A parent whose task row is gone, its tree row left behind.
  exec("DELETE FROM tasks WHERE uuid = 'x8'");
  tagTask("x2", "g1", 9);
  // Descriptions: matched alone, none at all, and one that the title's end
  // and the description's start would match only taken together ("7 早").
  exec("UPDATE tasks SET description = '周会纪要 ' || uuid WHERE uuid IN ('x11', 'x400', 'y1-2', 'x3')");
  exec("UPDATE tasks SET description = NULL WHERE uuid IN ('x12', 'x1200')");
  exec("UPDATE tasks SET description = '早' WHERE uuid IN ('x17', 'x1707')");

  const Order newest{"", false, "t.created_at DESC, t.id DESC"};
  const std::string tagged =
      "EXISTS (SELECT 1 FROM entity_tags et JOIN tags tg ON tg.uuid = et.tag_uuid WHERE et.entity_type = 'task' AND "
      "et.deleted_at IS NULL AND et.entity_uuid = t.uuid AND tg.name LIKE ";
  // The last two match numbers too ("0021" no title at all).
  for (const std::string search : {"任务 1", "周报", "子1", "周会", "纪要 x1", "7 早", "%早", "0021", "1_3"}) {
    const std::string like = "'%" + search + "%'";
    const std::string extra = " AND (t.title LIKE " + like + " OR t.description LIKE " + like +
                              " OR COALESCE(CAST(tt.display_id AS TEXT), '') LIKE " + like + " OR " + tagged + like +
                              "))";
    auto p = allUnder("S");
    p.IncludeAllDescendants = true;
    p.ShowParentTasks = p.ShowChildTasks = true;
    p.Search = search;
    for (const auto& [limit, offset] : std::vector<std::pair<int64_t, int64_t>>{{50, 0}, {20, 100}, {0, 0}}) {
      p.Limit = limit;
      p.Offset = offset;
      EXPECT_EQ(UUIDs(Must(repo_->ListFiltered(ctx(), p, today()))), plain("S", extra, newest, limit, offset))
          << search << " " << limit << "+" << offset;
    }
    EXPECT_EQ(Must(repo_->CountMatching(ctx(), p, today())),
              static_cast<int64_t>(plain("S", extra, newest, 0, 0).size()))
        << search;
    // In another order the walk takes another index.
    const Order byDue{"plannedEnd", true,
                      "t.star DESC, CASE WHEN t.due_date IS NULL OR t.due_date = 0 THEN 1 ELSE 0 END, t.due_date ASC, "
                      "t.id ASC"};
    p.SortBy = byDue.sortBy;
    p.SortAsc = byDue.asc;
    p.Limit = 20;
    p.Offset = 10;
    EXPECT_EQ(UUIDs(Must(repo_->ListFiltered(ctx(), p, today()))), plain("S", extra, byDue, 20, 10))
        << search << " by due date";
  }
  {
    // Where archived tasks are shown, what lies below one is in scope too.
    const base::Ctx shown = WithIncludeArchived(ctx(), true);
    auto p = allUnder("S");
    p.IncludeAllDescendants = true;
    p.ShowParentTasks = p.ShowChildTasks = true;
    for (const auto& [limit, offset] : std::vector<std::pair<int64_t, int64_t>>{{50, 0}, {20, 2080}, {0, 0}}) {
      p.Limit = limit;
      p.Offset = offset;
      EXPECT_EQ(UUIDs(Must(repo_->ListFiltered(shown, p, today()))), plain("S", "", newest, limit, offset, true))
          << "archived shown " << limit << "+" << offset;
    }
    EXPECT_EQ(Must(repo_->CountMatching(shown, p, today())),
              static_cast<int64_t>(plain("S", "", newest, 0, 0, true).size()));
  }

  const std::vector<repository::FilteredTaskParams> sets = dashboardCounts("S");
  std::vector<int64_t> wants;
  for (size_t i = 0; i < sets.size(); ++i) {
    const auto want = static_cast<int64_t>(plain("S", dashboardMatch(i), newest, 0, 0).size());
    EXPECT_GT(want, 0) << i;
    EXPECT_EQ(Must(repo_->CountMatching(ctx(), sets[i], today())), want) << i;
    wants.push_back(want);
  }
  EXPECT_EQ(Must(repo_->CountMatchingEach(ctx(), sets, today())), wants) << "the four counts in one read";
}

// Every sort order and direction the tab offers, asc and desc, for the list of every level.
const std::vector<Order>& keyedOrders() {
  static const std::vector<Order> orders = [] {
    std::vector<Order> out;
    const std::pair<std::string, std::string> keys[] = {
        {"createdAt", "t.created_at"},
        {"updatedAt", "t.updated_at"},
        {"points", "t.points_centi"},
        {"status", "t.status"},
        {"plannedEnd", "CASE WHEN t.due_date IS NULL OR t.due_date = 0 THEN 1 ELSE 0 END, t.due_date"},
        {"plannedStart", "CASE WHEN t.start_date IS NULL OR t.start_date = 0 THEN 1 ELSE 0 END, t.start_date"},
    };
    for (const auto& [name, sql] : keys)
      for (const bool asc : {true, false})
        out.push_back({name, asc, "t.star DESC, " + sql + (asc ? " ASC" : " DESC") + ", t.id ASC"});
    return out;
  }();
  return orders;
}

// A scope past the small one's size, read along the index of its order:
// projects of chains five deep whose rows tie in every key, NULL and 0 dates
// and points, stars NULL, 0, 1 and 2, a deleted, an archived and a vanished
// task hiding their chains. Pages read one after another continue from the
// page before, others start afresh; each is the plain walk's, and so is the
// whole list, and a page on a file without the order's index.
TEST_F(DescendantsTest, ALargeScopeInEverySortOrderPagesLikeThePlainWalk) {
  for (int k = 0; k < 2100; ++k) {
    const std::string uuid = fmt::format("x{}", k);
    const bool head = k % 5 == 0;
    add(aTask(uuid)
            .under(head ? "S" : fmt::format("x{}", k - 1), "S", 1 + k % 5)
            .created(1718000000000 + k % 9)
            .titled(fmt::format("任务 {}", k)));
  }
  exec(
      "UPDATE tasks SET points_centi = CASE WHEN id % 5 = 0 THEN NULL ELSE (id % 4) * 10 END, status = id % 4, "
      "star = CASE WHEN id % 13 = 0 THEN NULL WHEN id % 17 = 0 THEN 2 WHEN id % 6 = 0 THEN 1 ELSE 0 END, "
      "updated_at = ? + id % 3, "
      "due_date = CASE id % 5 WHEN 0 THEN NULL WHEN 1 THEN 0 WHEN 2 THEN -? ELSE ? + (id % 7 - 3) * ? END, "
      "start_date = CASE id % 4 WHEN 0 THEN NULL WHEN 1 THEN 0 ELSE ? + (id % 3 - 1) * ? END WHERE uuid LIKE 'x%'",
      {int64_t{1718100000000}, kDay, kToday, kDay, kToday, kDay});
  exec("UPDATE tasks SET deleted_at = 5 WHERE uuid = 'x6'");
  exec("UPDATE tasks SET is_archive = 1 WHERE uuid = 'x11'");
  exec("DELETE FROM tasks WHERE uuid = 'x16'");

  struct Filter {
    std::string name;
    std::function<void(repository::FilteredTaskParams&)> set;
    std::string extra;
  };
  const std::vector<Filter> filters = {
      {"every status", [](auto&) {}, ""},
      {"open", [](auto& p) { p.ShowDone = p.ShowDiscard = false; }, " AND t.status IN (0, 1)"},
      {"starred", [](auto& p) { p.Star = true; }, " AND t.star = 1"},
  };
  const std::vector<std::pair<int64_t, int64_t>> pages = {{50, 0},    {50, 50}, {50, 100},
                                                          {50, 1500}, {7, 2000}, {50, 3000}};
  auto check = [&](const Order& o, const Filter& f, const std::vector<std::pair<int64_t, int64_t>>& walk) {
    auto p = allUnder("S");
    p.IncludeAllDescendants = true;
    p.ShowParentTasks = p.ShowChildTasks = true;
    p.SortBy = o.sortBy;
    p.SortAsc = o.asc;
    f.set(p);
    for (const auto& [limit, offset] : walk) {
      SCOPED_TRACE(fmt::format("{} {} / {} / {}+{}", o.sortBy, o.asc ? "asc" : "desc", f.name, limit, offset));
      p.Limit = limit;
      p.Offset = offset;
      ASSERT_EQ(UUIDs(Must(repo_->ListFiltered(ctx(), p, today()))), plain("S", f.extra, o, limit, offset));
    }
  };
  for (const Order& o : keyedOrders())
    for (const Filter& f : filters) check(o, f, pages);
  // Unpaged, the whole list in its order.
  for (const Order& o : keyedOrders()) check(o, filters[0], {{0, 0}});
  // A file that lacks an order's index (one this build could not upgrade)
  // is still listed in that order, by sorting every row.
  exec("DROP INDEX idx_tasks_order_due_asc");
  check(keyedOrders()[8], filters[0], {{50, 0}, {50, 700}});
}

// Each sort order's index gives the rows in that order as they are: a walk
// along it sorts nothing, so the order's terms and the index's stay the same.
TEST_F(DescendantsTest, EachSortOrderIsWalkedAlongItsIndexWithoutASort) {
  for (const Order& o : keyedOrders()) {
    listFilteredQuery q;
    q.sortBy = o.sortBy;
    q.sortAsc = o.asc;
    const std::string from = orderIndexFrom(q);
    ASSERT_NE(from, "") << o.sortBy;
    std::string plan;
    for (const auto& r : Must(db_->queryAll(ctx(), "EXPLAIN QUERY PLAN SELECT t.id" + from +
                                                       " WHERE t.deleted_at IS NULL" + listOrder(q).sql + " LIMIT 50")))
      plan += r.text(3) + "\n";
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << o.sortBy << " " << o.asc << "\n" << plan;
  }
  // A date filter or a tag keeps the plan its own index gives.
  listFilteredQuery dated;
  dated.sortBy = "plannedEnd";
  dated.params.Period = "today";
  EXPECT_EQ(orderIndexFrom(dated), "");
  listFilteredQuery tagged;
  tagged.sortBy = "points";
  tagged.params.TagUUID = "g";
  EXPECT_EQ(orderIndexFrom(tagged), "");
}

// The dashboard's counts taken together give each count on its own, over a
// small scope, a large one (with hidden branches), the direct children, and
// in archive view; sets that differ in more than their dates are counted one
// by one.
TEST_F(DescendantsTest, CountsTakenTogetherGiveEachCount) {
  for (int k = 0; k < 2100; ++k) {
    const std::string uuid = fmt::format("x{}", k);
    add(aTask(uuid).under("S", "S", 1).withStatus(k % 3));
    if (k % 4) setDates(uuid, kToday + (k % 5 - 2) * kDay, kToday + (k % 7 - 3) * kDay);
    if (k % 30 == 0) setPlanned(uuid, kToday - kDay, kToday + kDay);
  }
  for (int k = 0; k < 6; ++k) {
    add(aTask(fmt::format("y{}", k)).under(fmt::format("x{}", k), "S", 2));
    setDates(fmt::format("y{}", k), kToday, kToday);
  }
  exec("UPDATE tasks SET deleted_at = 5 WHERE uuid = 'x1'");
  exec("UPDATE tasks SET is_archive = 1 WHERE uuid = 'x2'");
  exec("DELETE FROM tasks WHERE uuid = 'x4'");
  const Order newest{"", false, "t.created_at DESC, t.id DESC"};
  for (const std::string parent : {"R", "b2", "S"}) {
    const std::vector<repository::FilteredTaskParams> sets = dashboardCounts(parent);
    std::vector<int64_t> wants;
    for (size_t i = 0; i < sets.size(); ++i)
      wants.push_back(static_cast<int64_t>(plain(parent, dashboardMatch(i), newest, 0, 0).size()));
    EXPECT_EQ(Must(repo_->CountMatchingEach(ctx(), sets, today())), wants) << parent;

    std::vector<repository::FilteredTaskParams> children = sets, mixed = sets;
    for (auto& p : children) p.IncludeAllDescendants = false;
    mixed[1].ShowDone = true;
    for (const auto& [name, list] : {std::pair{"children", children}, std::pair{"mixed", mixed}}) {
      std::vector<int64_t> each;
      for (const auto& p : list) each.push_back(Must(repo_->CountMatching(ctx(), p, today())));
      EXPECT_EQ(Must(repo_->CountMatchingEach(ctx(), list, today())), each) << parent << " " << name;
    }
    std::vector<int64_t> archived;
    for (const auto& p : sets) archived.push_back(Must(repo_->CountMatching(withArchived(), p, today())));
    EXPECT_EQ(Must(repo_->CountMatchingEach(withArchived(), sets, today())), archived) << parent;
  }
  EXPECT_TRUE(Must(repo_->CountMatchingEach(ctx(), {}, today())).empty());
}

}  // namespace
}  // namespace vostrel::sqlite::testing
