// Pages of the filtered list continue from the row before them when an
// earlier page ended or began there: every page still equals the same rows
// cut from the whole list, in every order with its ties and NULLs, under
// filters, walked forward, jumped to, walked back and read again, and across
// writes made between two pages here or through another connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/repository/sqlite/task/task_repo_query.h"
#include "tests/core/repository/sqlite/task/query/query_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

class PagingTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    add(aTask("R").titled("root"));
    // 40 children, two below every fifth; every key ties with others, the
    // nullable ones are NULL or 0 in places.
    for (int i = 0; i < 40; ++i) {
      const std::string id = fmt::format("c{}", i);
      add(aTask(id).under("R", "R", 1).numbered(i + 1).titled(fmt::format("task {}", i)).created(kBase + i / 3));
      if (i % 5 != 0) continue;
      for (int g = 0; g < 2; ++g)
        add(aTask(fmt::format("{}-{}", id, g)).under(id, "R", 2).numbered(100 + 2 * i + g).created(kBase + i / 4));
    }
    exec(
        "UPDATE tasks SET points_centi = CASE WHEN id % 5 = 0 THEN NULL ELSE (id % 4) * 10 END, "
        "status = id % 4, "
        "star = CASE WHEN id % 11 = 0 THEN NULL WHEN id % 6 = 0 THEN 1 ELSE 0 END, updated_at = ? + id % 3, "
        "due_date = CASE id % 3 WHEN 0 THEN NULL WHEN 1 THEN 0 ELSE ? + (id % 4 - 2) * ? END, "
        "start_date = CASE id % 4 WHEN 0 THEN NULL WHEN 1 THEN 0 ELSE ? + (id % 3 - 1) * ? END WHERE uuid <> 'R'",
        {kBase, kToday, kDay, kToday, kDay});
    addTag("g", "green");
    for (int i = 0; i < 40; i += 2) tagTask(fmt::format("c{}", i), "g");
  }

  static constexpr int64_t kBase = 1718000000000;

  std::vector<std::string> page(repository::FilteredTaskParams p, int64_t limit, int64_t offset) {
    p.Limit = limit;
    p.Offset = offset;
    return UUIDs(Must(repo_->ListFiltered(ctx(), p, today())));
  }
  // The same rows cut from the whole list, which is read without paging.
  std::vector<std::string> cut(repository::FilteredTaskParams p, int64_t limit, int64_t offset) {
    p.Limit = p.Offset = 0;
    const auto all = UUIDs(Must(repo_->ListFiltered(ctx(), p, today())));
    const auto from = all.begin() + std::min<int64_t>(offset, static_cast<int64_t>(all.size()));
    const auto to = limit > 0 && all.end() - from > limit ? from + limit : all.end();
    return {from, to};
  }
};

struct PageOrder {
  std::string sortBy;
  bool asc = false;
  std::string period;
  std::string search;
};

// Forward page by page past the end, a jump between kept starts, back page by
// page, the same page again, another page size, a page far past the end.
const std::vector<std::pair<int64_t, int64_t>> kWalk = [] {
  std::vector<std::pair<int64_t, int64_t>> w;
  for (int64_t o = 0; o <= 63; o += 7) w.push_back({7, o});
  w.insert(w.end(), {{7, 30}, {7, 31}, {7, 31}, {3, 29}});
  for (int64_t o = 56; o >= 0; o -= 7) w.push_back({7, o});
  w.insert(w.end(), {{7, 21}, {5, 21}, {5, 26}, {1, 47}, {0, 40}, {7, 200}, {7, 0}});
  return w;
}();

TEST_F(PagingTest, EveryPageIsTheWholeListsRowsInEveryOrderAndFilter) {
  const std::vector<PageOrder> orders = {
      {}, {"createdAt", true}, {"createdAt", false}, {"updatedAt", false}, {"points", true}, {"points", false},
      {"status", true}, {"status", false}, {"plannedEnd", true}, {"plannedEnd", false}, {"plannedStart", true},
      {"plannedStart", false}, {"", false, "overdue"}, {"", false, "today"}, {"", false, "starting_today"},
      // The number rank ties every task whose number begins with 1.
      {"", false, "", "1"}, {"points", false, "", "1"}, {"", false, "", "task"}};
  struct Filter {
    std::string name;
    std::function<void(repository::FilteredTaskParams&)> set;
  };
  const std::vector<Filter> filters = {
      {"every status", [](auto&) {}},
      {"in progress", [](auto& p) { p.ShowTodo = p.ShowDone = p.ShowDiscard = false; }},
      {"tagged", [](auto& p) { p.TagUUID = "g"; }},
  };
  for (const bool below : {false, true}) {
    for (const PageOrder& o : orders) {
      for (const Filter& f : filters) {
        auto p = allUnder("R");
        p.IncludeAllDescendants = below;
        p.ShowParentTasks = p.ShowChildTasks = true;
        p.SortBy = o.sortBy;
        p.SortAsc = o.asc;
        p.Period = o.period;
        p.Search = o.search;
        f.set(p);
        for (const auto& [limit, offset] : kWalk) {
          SCOPED_TRACE(fmt::format("{} / {} {} {} {} / {} / {}+{}", below ? "below" : "children", o.sortBy, o.asc,
                                   o.period, o.search, f.name, limit, offset));
          ASSERT_EQ(page(p, limit, offset), cut(p, limit, offset));
        }
      }
    }
  }
}

// A page's rows are checked against their keys, and sorted by them where
// the statement gave them out of order: the check must order every pair of
// stored values as SQLite's own ORDER BY does, in either direction.
TEST_F(PagingTest, PageKeysCompareAsSqliteOrdersThem) {
  exec("CREATE TABLE page_keys (a, b)");
  const std::vector<std::string> as = {"NULL", "-3",  "0",    "2",        "2.5",   "7",
                                       "'B'",  "'a'", "'ab'", "'\u00e9'", "x'00'", "x'ff'"};
  const std::vector<std::string> bs = {"NULL", "1", "'z'"};
  for (const auto& a : as)
    for (const auto& b : bs) exec(fmt::format("INSERT INTO page_keys VALUES ({}, {})", a, b));
  for (const bool descA : {false, true}) {
    for (const bool descB : {false, true}) {
      SCOPED_TRACE(fmt::format("a {} b {}", descA ? "DESC" : "ASC", descB ? "DESC" : "ASC"));
      const std::vector<SortTerm> terms = {{"a", {}, descA, true}, {"b", {}, descB, true}};
      std::vector<std::vector<Value>> rows;
      for (const auto& r : Must(db_->queryAll(ctx(), fmt::format("SELECT a, b FROM page_keys ORDER BY a {}, b {}",
                                                                 descA ? "DESC" : "ASC", descB ? "DESC" : "ASC"))))
        rows.push_back({r.value(0), r.value(1)});
      ASSERT_EQ(rows.size(), as.size() * bs.size());
      for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j) {
          EXPECT_TRUE(keysBefore(terms, rows[i], rows[j])) << i << " before " << j;
          EXPECT_FALSE(keysBefore(terms, rows[j], rows[i])) << j << " after " << i;
        }
      EXPECT_FALSE(keysBefore(terms, rows[3], rows[3]));
    }
  }
}

// A scope past the size read in the list's order, walked newest first: the
// plan the largest lists take. Creation times tie in runs of nine.
TEST_F(PagingTest, ALargeScopesPagesAreTheWholeListsRows) {
  for (int k = 0; k < 2100; ++k) add(aTask(fmt::format("x{}", k)).under("c3", "R", 2).created(kBase + k % 9));
  auto p = allUnder("c3");
  p.IncludeAllDescendants = true;
  p.ShowParentTasks = p.ShowChildTasks = true;
  for (const auto& [limit, offset] : std::vector<std::pair<int64_t, int64_t>>{
           {50, 0}, {50, 50}, {50, 100}, {50, 1500}, {50, 1550}, {50, 2050}, {50, 2100}, {50, 1000}, {50, 1550}}) {
    ASSERT_EQ(page(p, limit, offset), cut(p, limit, offset)) << limit << "+" << offset;
  }
}

// A write between two pages moves rows before the page, or takes them out of
// the list, or puts new ones in: the next page is cut from the list as it is
// now, whether the write came through this connection or another.
struct Write {
  std::string name;
  std::string sql;
  bool elsewhere = false;
};
const std::vector<Write> kWrites = {
    {"MovesARowBeforeThePageAfterIt", "UPDATE tasks SET created_at = 1, points_centi = 0 WHERE uuid = 'c39'"},
    {"DeletesARowBeforeThePage", "UPDATE tasks SET deleted_at = 9 WHERE uuid = 'c38'"},
    {"ArchivesARowBeforeThePage", "UPDATE tasks SET is_archive = 1 WHERE uuid = 'c38'"},
    {"MovesARowToAnotherParent", "UPDATE task_tree SET parent_task_uuid = 'c5' WHERE task_uuid = 'c36'"},
    {"TakesTheTagOffARowBeforeThePage", "UPDATE entity_tags SET deleted_at = 9 WHERE entity_uuid = 'c38'"},
    {"AddsARowThatSortsFirst",
     "INSERT INTO tasks (uuid, title, created_at, updated_at, star, points_centi) VALUES ('n', 'n', 9e15, 9e15, 1, "
     "90); INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth) VALUES ('n', 'n', 'R', "
     "'R', 1); INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) VALUES "
     "('task', 'n', 'g', 1, 1, 1)"},
    {"ElsewhereMovesARow", "UPDATE tasks SET created_at = 1, points_centi = 0 WHERE uuid = 'c39'", true},
    {"ElsewhereDeletesARow", "UPDATE tasks SET deleted_at = 9 WHERE uuid = 'c30'", true},
};

class PagingWriteTest : public PagingTest,
                        public ::testing::WithParamInterface<std::tuple<Write, bool, std::string>> {};

TEST_P(PagingWriteTest, TheNextPageSeesIt) {
  const auto& [w, tagged, sortBy] = GetParam();
  auto p = allUnder("R");
  p.SortBy = sortBy;
  if (tagged) p.TagUUID = "g";
  ASSERT_EQ(page(p, 5, 0), cut(p, 5, 0));
  ASSERT_EQ(page(p, 5, 5), cut(p, 5, 5));
  if (w.elsewhere) {
    auto other = Must(Db::Connect(dir_.file("tasks.db")));
    ASSERT_TRUE(other->execScript(ctx(), w.sql).has_value());
    ASSERT_TRUE(other->close().has_value());
  } else {
    ASSERT_TRUE(db_->execScript(ctx(), w.sql).has_value());
  }
  for (const int64_t offset : {10, 5, 10, 15}) EXPECT_EQ(page(p, 5, offset), cut(p, 5, offset)) << offset;
}

INSTANTIATE_TEST_SUITE_P(Writes, PagingWriteTest,
                         ::testing::Combine(::testing::ValuesIn(kWrites), ::testing::Bool(),
                                            ::testing::Values(std::string(), std::string("points"))),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + (std::get<1>(info.param) ? "Tagged" : "") +
                                  (std::get<2>(info.param).empty() ? "Newest" : "ByPoints");
                         });

// The service reads a page inside one read transaction; a page kept there
// holds for the next one, and a write between them is still seen.
TEST_F(PagingTest, PagesReadInsideReadTransactionsSeeTheWritesBetweenThem) {
  auto p = allUnder("R");
  auto inRead = [&](int64_t offset) {
    std::vector<std::string> got;
    EXPECT_TRUE(repo_->ReadTogether(ctx(), [&]() -> base::Status {
                       got = page(p, 5, offset);
                       return {};
                     }).has_value());
    return got;
  };
  EXPECT_EQ(inRead(0), cut(p, 5, 0));
  EXPECT_EQ(inRead(5), cut(p, 5, 5));
  exec("UPDATE tasks SET created_at = 1 WHERE uuid = 'c39'");
  EXPECT_EQ(inRead(10), cut(p, 5, 10));
  EXPECT_EQ(inRead(5), cut(p, 5, 5));
  // A transaction that has written keeps nothing and uses nothing kept.
  ASSERT_TRUE(db_->transaction(ctx(), [&](Tx& tx) -> base::Status {
                   if (auto r = tx.exec(ctx(), "UPDATE tasks SET created_at = 2 WHERE uuid = 'c37'"); !r)
                     return base::Fail(r.error());
                   EXPECT_EQ(page(p, 5, 10), cut(p, 5, 10));
                   return base::Fail(base::Error("undone"));
                 }).has_value() == false);
  EXPECT_EQ(page(p, 5, 10), cut(p, 5, 10));
  EXPECT_EQ(page(p, 5, 15), cut(p, 5, 15));
}

// How many rows each page's statement passes before its first: a page read
// after the one before it, or read again, passes none (one it reads along
// to mark its start); a jump passes only those after the nearest kept start;
// a write starts the list over.
TEST_F(PagingTest, APageContinuesFromTheNearestKeptStart) {
  std::vector<std::string> pages;
  sqlite3_trace_v2(
      db_->handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void* stmt, void*) -> int {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
        const std::string_view text = sql ? sql : "";
        if (text.find("AS page_id") != std::string_view::npos) {
          const auto at = text.rfind("LIMIT ");
          static_cast<std::vector<std::string>*>(out)->emplace_back(text.substr(at, text.find(')', at) - at));
        }
        sqlite3_free(sql);
        return 0;
      },
      &pages);
  auto p = allUnder("R");
  struct Step {
    int64_t limit, offset;
    std::string statement;
  };
  const std::vector<Step> steps = {
      {5, 0, "LIMIT 5 OFFSET 0"},  {5, 5, "LIMIT 5 OFFSET 0"},  {5, 10, "LIMIT 5 OFFSET 0"},
      {5, 10, "LIMIT 5 OFFSET 0"}, {5, 22, "LIMIT 6 OFFSET 6"}, {5, 22, "LIMIT 5 OFFSET 0"},
      {5, 5, "LIMIT 5 OFFSET 0"},  {5, 3, "LIMIT 6 OFFSET 2"},  {5, 4, "LIMIT 6 OFFSET 0"},
  };
  // Inside one read each, as the service reads a page, and on a repository
  // made afresh, whose first read is one.
  repo_ = std::make_unique<TaskRepo>(db_);
  for (const Step& s : steps) {
    pages.clear();
    std::vector<std::string> got;
    ASSERT_TRUE(repo_->ReadTogether(ctx(), [&]() -> base::Status {
                       got = page(p, s.limit, s.offset);
                       return {};
                     }).has_value());
    EXPECT_EQ(got, cut(p, s.limit, s.offset));
    EXPECT_THAT(pages, ::testing::ElementsAre(s.statement)) << s.limit << "+" << s.offset;
  }
  exec("UPDATE tasks SET title = 'moved' WHERE uuid = 'c1'");
  pages.clear();
  EXPECT_EQ(page(p, 5, 10), cut(p, 5, 10));
  EXPECT_THAT(pages, ::testing::ElementsAre("LIMIT 6 OFFSET 9")) << "the list starts over after a write";
  // Writes elsewhere (a log, a chat message) leave the kept starts standing.
  exec("INSERT INTO navigation_logs (uuid, event_type, created_at) VALUES ('nav', 'action', 1)");
  pages.clear();
  EXPECT_EQ(page(p, 5, 10), cut(p, 5, 10));
  EXPECT_THAT(pages, ::testing::ElementsAre("LIMIT 5 OFFSET 0"));
  sqlite3_trace_v2(db_->handle(), 0, nullptr, nullptr);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
