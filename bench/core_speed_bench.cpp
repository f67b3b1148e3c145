// The everyday core reads through the exported RPCCall on 50k and 100k tasks,
// each beside a hand-written indexed SQL read of the same rows (the
// "yardstick_" cases, run on a copy of the database that has the indexes the
// reads need): a filtered page of 50 at the top level, over all descendants,
// with a search and at offset 10,000; pages of 50 over all descendants at
// offsets 0, 1,000, 10,000 and 90,000 of 100,000, each reached by scrolling
// (and again paired, page and yardstick by turns, for a ratio that holds on
// a busy machine);
// Task.Get of a parent of 99; the
// subtree of the Inbox; the cockpit; tags set on 2,000 tasks in one batch.
// The service's subtree read has beside it the same nodes built plainly from
// one indexed read.
// The "flat" shape is one root with parents of 99 children; the "deep" one
// spreads the same number of tasks over 8 levels. The tasks are named "t<n>",
// short enough to sit in a string's own buffer; the subtree figures are also
// read with ids of a real uuid's 36 characters, which each take an
// allocation.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ffi/core_exports.h"
#include "bench/support/bench_support.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/task_service.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

enum Shape : int64_t { kFlat = 0, kDeep = 1 };
enum Ids : int64_t { kShortIds = 0, kUUIDs = 1 };

// Task "t<n>" under the fixture's naming.
std::string idOf(std::string_view shortId, Ids ids) {
  if (ids == kShortIds) return std::string(shortId);
  return fmt::format("00000000-0000-4000-8000-{:0>12}", shortId.substr(1));
}

const bench::TempDir& scratch() {
  static const bench::TempDir dir("vostrel-core-speed");
  return dir;
}

struct Fixture {
  std::string core;       // the database the core opens
  std::string yardstick;  // its copy with the yardstick's indexes
};

// Every task dated by its number, every third in progress; five tags exist.
const Fixture& fixtureOf(int64_t total, Shape shape, Ids ids = kShortIds) {
  static std::map<std::tuple<int64_t, int64_t, int64_t>, Fixture> made;
  const auto key = std::make_tuple(total, static_cast<int64_t>(shape), static_cast<int64_t>(ids));
  if (auto it = made.find(key); it != made.end()) return it->second;
  const std::string name =
      fmt::format("{}-{}{}", shape == kFlat ? "flat" : "deep", total, ids == kUUIDs ? "-uuids" : "");
  const std::string file = scratch().file(name + ".db");
  const base::Ctx ctx;
  auto db = bench::MigratedDb(ctx, file);
  int64_t display = 0;
  auto add = [&](sqlite::Tx& tx, const std::string& shortId, const std::string* parent, int depth) {
    const int64_t n = display++;
    const std::string uuid = idOf(shortId, ids);
    (void)bench::InsertTask(ctx, tx,
                            {.uuid = uuid,
                             .title = n == 0 ? "Inbox" : fmt::format("task {}", n),
                             .root = idOf("t0", ids),
                             .parent = parent ? std::optional<std::string>(idOf(*parent, ids)) : std::nullopt,
                             .depth = depth,
                             .displayId = n,
                             .columns = {{"description", fmt::format("notes of {}", uuid)},
                                         {"status", n % 3 == 0 ? 1 : 0},
                                         {"points_centi", 10},
                                         {"start_date", 1717948800000 + (n % 60) * 86400000LL},
                                         {"due_date", 1717948800000 + (n % 60 + 3) * 86400000LL},
                                         {"created_at", 1718000000000 + n},
                                         {"updated_at", 1718000000000 + n}}});
  };
  auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    for (int k = 0; k < 5; ++k)
      (void)tx.exec(ctx, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES (?, ?, 1, 1)",
                    {fmt::format("tag{}", k), fmt::format("label{}", k)});
    if (shape == kFlat) {
      const std::string root = "t0";
      add(tx, root, nullptr, 0);
      for (int64_t p = 0; display < total; ++p) {
        const std::string parent = fmt::format("t{}", display);
        add(tx, parent, &root, 1);
        for (int c = 0; c < 99 && display < total; ++c) add(tx, fmt::format("t{}", display), &parent, 2);
      }
    } else {
      // The layout names its root "root"; here it is "t0" like the flat one's.
      auto named = [](const std::string& u) { return u == "root" ? std::string("t0") : u; };
      bench::LayTree(total, 4, 8, [&](const std::string& uuid, const std::string* parent, int depth) {
        const std::string p = parent ? named(*parent) : "";
        add(tx, named(uuid), parent ? &p : nullptr, depth);
      });
    }
    return base::Status{};
  });
  if (!st) std::abort();
  (void)db->close();
  Fixture f{file, scratch().file(name + "-yardstick.db")};
  fs::copy_file(f.core, f.yardstick, fs::copy_options::overwrite_existing);
  auto y = bench::MigratedDb(ctx, f.yardstick);
  for (const char* sql :
       {"CREATE INDEX IF NOT EXISTS yard_created ON tasks(deleted_at, created_at)",
        "CREATE INDEX IF NOT EXISTS yard_root ON task_tree(root_task_uuid, task_uuid)",
        "CREATE INDEX IF NOT EXISTS yard_tree_root ON task_tree(task_uuid, root_task_uuid)",
        "CREATE INDEX IF NOT EXISTS yard_uuid_created ON tasks(uuid, deleted_at, is_archive, created_at)",
        "CREATE INDEX IF NOT EXISTS yard_due ON tasks(due_date)",
        "CREATE INDEX IF NOT EXISTS yard_start ON tasks(start_date)",
        "CREATE INDEX IF NOT EXISTS yard_done ON tasks(completed_at)",
        "CREATE INDEX IF NOT EXISTS yard_last ON tasks(COALESCE(NULLIF(due_date, 0), start_date))"})
    if (!y->exec(ctx, sql)) std::abort();
  (void)y->close();
  return made.emplace(key, f).first->second;
}

struct Core {
  explicit Core(const std::string& path) {
    std::string p = path, offset = "480";
    FreeString(CoreInit(p.data(), offset.data(), nullptr, 0));
  }
  ~Core() { FreeString(CoreClose()); }
};

std::string anchors() {
  return R"({"now_unix":1718600000,"start_of_today":1718553600000,"end_of_today":1718640000000,)"
         R"("monday_start":1718553600000,"month_start":1717200000000,"month_end":1719792000000,)"
         R"("quarter_start":1711929600000,"quarter_end":1719792000000,"year_start":1704067200000,)"
         R"("year_end":1735689600000,"three_years_end":1798761600000})";
}

// The RPCCall text of one call.
std::string envelope(std::string_view module, std::string_view method, std::string_view params) {
  return fmt::format(R"({{"_trace_id":"bench-speed","module":"{}","method":"{}","params":{}}})", module, method,
                     params);
}

// `before`, when given, is called once first, untimed.
void rpc(benchmark::State& state, const std::string& method, const std::string& params, const char* module = "Task",
         const std::string& before = "") {
  const Fixture& f = fixtureOf(state.range(0), static_cast<Shape>(state.range(1)));
  Core core(f.core);
  if (!before.empty()) FreeString(RPCCall(envelope(module, method, before).data()));
  const std::string env = envelope(module, method, params);
  size_t bytes = 0;
  for (auto _ : state) {
    char* reply = RPCCall(const_cast<char*>(env.c_str()));
    if (!reply || std::string_view(reply).find(R"("error")") != std::string_view::npos) {
      state.SkipWithError(reply ? std::string(reply).substr(0, 300).c_str() : "no reply");
      FreeString(reply);
      break;
    }
    bytes = std::string_view(reply).size();
    FreeString(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// The rows of `sql` read and converted on a connection of the yardstick copy.
void yardstick(benchmark::State& state, const std::string& sql, const sqlite::Binds& binds) {
  const Fixture& f = fixtureOf(state.range(0), static_cast<Shape>(state.range(1)));
  const base::Ctx ctx;
  auto db = sqlite::Db::Connect(f.yardstick);
  if (!db) std::abort();
  int64_t rows = 0;
  for (auto _ : state) {
    auto all = (*db)->queryAll(ctx, sql, binds);
    if (!all) {
      state.SkipWithError(all.error().message().c_str());
      break;
    }
    rows = static_cast<int64_t>(all->size());
    benchmark::DoNotOptimize(all);
  }
  state.counters["rows"] = static_cast<double>(rows);
  (void)(*db)->close();
}

constexpr const char* kAllStatuses = R"("show_todo":true,"show_in_progress":true,"show_done":true,"show_discard":true)";
constexpr std::string_view kJoined =
    "SELECT t.*, tt.* FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE t.deleted_at IS NULL ";
constexpr std::string_view kNewest = " ORDER BY t.created_at DESC, t.id DESC";

// The page's ids picked by `pick` (ending in its order, LIMIT 50 OFFSET ?),
// then their task and tree rows: the page is chosen on indexes alone where the
// filter allows it, and only its 50 rows are read whole.
std::string paged(std::string_view pick) {
  return "SELECT t.*, tt.* FROM (" + std::string(pick) + " LIMIT 50 OFFSET ?) p CROSS JOIN tasks t ON t.id = p.id " +
         "JOIN task_tree tt ON tt.task_uuid = t.uuid" + std::string(kNewest);
}
// The live tasks of the Inbox's tree newest first, walked on the created-at
// index that holds the filter columns (or on `index`), each one's root read
// from its tree index; `also` further tests of the task row.
std::string descendantsPage(std::string_view also, std::string_view index = "idx_tasks_live_created") {
  return paged("SELECT t.id FROM tasks t INDEXED BY " + std::string(index) +
               " CROSS JOIN task_tree tt INDEXED BY yard_tree_root ON tt.task_uuid = t.uuid WHERE t.deleted_at IS NULL "
               "AND t.is_archive = 0 AND tt.root_task_uuid = 't0' AND t.uuid <> 't0'" +
               std::string(also) + std::string(kNewest));
}

void BM_ListTopLevel(benchmark::State& s) {
  rpc(s, "ListFiltered", fmt::format(R"({{{},"limit":50,"parent_uuid":"t0"}})", kAllStatuses));
}
void BM_yardstick_ListTopLevel(benchmark::State& s) {
  yardstick(s,
            paged("SELECT t.id FROM task_tree tt CROSS JOIN tasks t INDEXED BY yard_uuid_created ON t.uuid = "
                  "tt.task_uuid WHERE tt.parent_task_uuid = 't0' AND t.deleted_at IS NULL AND t.is_archive = 0" +
                  std::string(kNewest)),
            {0});
}
void BM_ListDescendants(benchmark::State& s) {
  rpc(s, "ListFiltered",
      fmt::format(R"({{{},"limit":50,"parent_uuid":"t0","include_all_descendants":true}})", kAllStatuses));
}
void BM_yardstick_ListDescendants(benchmark::State& s) {
  yardstick(s, descendantsPage(""), {0});
}
void BM_ListDescendantsSearch(benchmark::State& s) {
  rpc(s, "ListFiltered",
      fmt::format(R"({{{},"limit":50,"parent_uuid":"t0","include_all_descendants":true,"search":"task 7"}})",
                  kAllStatuses));
}
// The walk of the index that holds the searched text, each row's text tested
// there before its title and description.
void BM_yardstick_ListDescendantsSearch(benchmark::State& s) {
  yardstick(s,
            descendantsPage(" AND (COALESCE(t.title, '') || ' ' || COALESCE(t.description, '')) LIKE '%task 7%' AND "
                            "(t.title LIKE '%task 7%' OR t.description LIKE '%task 7%')",
                            "idx_tasks_live_text"),
            {0});
}
void BM_ListDescendantsAtOffset10000(benchmark::State& s) {
  rpc(s, "ListFiltered",
      fmt::format(R"({{{},"limit":50,"offset":10000,"parent_uuid":"t0","include_all_descendants":true}})",
                  kAllStatuses));
}
void BM_yardstick_ListDescendantsAtOffset10000(benchmark::State& s) {
  yardstick(s, descendantsPage(""), {10000});
}
std::string descendantsAt(int64_t offset) {
  return fmt::format(R"({{{},"limit":50,"offset":{},"parent_uuid":"t0","include_all_descendants":true}})", kAllStatuses,
                     offset);
}
// The page at the offset as a user scrolling down reaches it: the page
// before it was read first. Every read after that is the page's refresh.
void BM_ListDescendantsPage(benchmark::State& s) {
  const int64_t offset = s.range(2);
  rpc(s, "ListFiltered", descendantsAt(offset), "Task", offset > 0 ? descendantsAt(offset - 50) : "");
}
// The same 50 rows read from the index straight after the row before them
// (looked up once, untimed), then their task and tree rows.
std::pair<std::string, sqlite::Binds> pageYardstick(const Fixture& f, int64_t offset) {
  const std::string pick =
      "SELECT t.id, t.created_at FROM tasks t INDEXED BY idx_tasks_live_created CROSS JOIN task_tree tt INDEXED BY "
      "yard_tree_root ON tt.task_uuid = t.uuid WHERE t.deleted_at IS NULL AND t.is_archive = 0 AND tt.root_task_uuid = "
      "'t0' AND t.uuid <> 't0'";
  int64_t createdAt = std::numeric_limits<int64_t>::max(), id = std::numeric_limits<int64_t>::max();
  if (offset > 0) {
    auto db = sqlite::Db::Connect(f.yardstick);
    if (!db) std::abort();
    auto row = (*db)->queryRow(base::Ctx{}, pick + std::string(kNewest) + " LIMIT 1 OFFSET ?", {offset - 1});
    if (!row) std::abort();
    id = row->int64(0);
    createdAt = row->int64(1);
    (void)(*db)->close();
  }
  return {"SELECT t.*, tt.* FROM (" + pick + " AND (t.created_at, t.id) < (?, ?)" + std::string(kNewest) +
              " LIMIT 50) p CROSS JOIN tasks t ON t.id = p.id JOIN task_tree tt ON tt.task_uuid = t.uuid" +
              std::string(kNewest),
          {createdAt, id}};
}
void BM_yardstick_ListDescendantsPage(benchmark::State& s) {
  const auto [sql, binds] = pageYardstick(fixtureOf(s.range(0), static_cast<Shape>(s.range(1))), s.range(2));
  yardstick(s, sql, binds);
}
// The page and its yardstick read by turns, each timed on its own: the two
// see the same state of the machine, so their ratio holds where each one's
// time moves from run to run. The time shown is the page's.
void BM_ListDescendantsPagePaired(benchmark::State& state) {
  const Fixture& f = fixtureOf(state.range(0), static_cast<Shape>(state.range(1)));
  const int64_t offset = state.range(2);
  const auto [sql, binds] = pageYardstick(f, offset);
  Core core(f.core);
  if (offset > 0) FreeString(RPCCall(envelope("Task", "ListFiltered", descendantsAt(offset - 50)).data()));
  const std::string env = envelope("Task", "ListFiltered", descendantsAt(offset));
  const base::Ctx ctx;
  auto db = sqlite::Db::Connect(f.yardstick);
  if (!db) std::abort();
  using Clock = std::chrono::steady_clock;
  Clock::duration page{}, yard{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    char* reply = RPCCall(const_cast<char*>(env.c_str()));
    const auto t1 = Clock::now();
    const bool failed = !reply || std::string_view(reply).find(R"("error")") != std::string_view::npos;
    FreeString(reply);
    auto all = (*db)->queryAll(ctx, sql, binds);
    const auto t2 = Clock::now();
    if (failed || !all || all->size() != 50) {
      state.SkipWithError("the page or its yardstick failed");
      break;
    }
    benchmark::DoNotOptimize(all);
    page += t1 - t0;
    yard += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["yardstick_ms"] = std::chrono::duration<double, std::milli>(yard).count() / n;
  state.counters["ratio"] =
      yard.count() > 0 ? static_cast<double>(page.count()) / static_cast<double>(yard.count()) : 0;
  (void)(*db)->close();
}
// "t1" is the first parent (of 99 in the flat shape, of 4 in the deep one).
void BM_GetParent(benchmark::State& s) {
  rpc(s, "Get", R"({"uuid":"t1"})");
}
// The parent's row; Task.Get returns the task alone.
void BM_yardstick_GetParent(benchmark::State& s) {
  yardstick(s, std::string(kJoined) + "AND t.uuid = 't1'", {});
}
void BM_GetSubtreeOfInbox(benchmark::State& s) {
  rpc(s, "Get", R"({"uuid":"t0"})");
}
// The Inbox's row: Task.Get returns the task alone.
void BM_yardstick_GetSubtreeOfInbox(benchmark::State& s) {
  yardstick(s, std::string(kJoined) + "AND t.uuid = 't0'", {});
}
// The service's subtree read itself (no call of the interface reads it any
// more): the Inbox and everything below it, with tags and emojis.
void BM_ServiceGetSubtreeOfInbox(benchmark::State& s) {
  const Ids ids = static_cast<Ids>(s.range(2));
  const Fixture& f = fixtureOf(s.range(0), static_cast<Shape>(s.range(1)), ids);
  const std::string inbox = idOf("t0", ids);
  const base::Ctx ctx = bench::QuietCtx("core-speed");
  auto db = sqlite::Db::Connect(f.core);
  if (!db) std::abort();
  service::TaskService svc(std::make_shared<sqlite::TaskRepo>(*db), std::make_shared<sqlite::TagRepo>(*db), nullptr);
  size_t n = 0;
  for (auto _ : s) {
    auto nodes = svc.GetSubtree(ctx, inbox);
    if (!nodes) {
      s.SkipWithError(nodes.error().message().c_str());
      break;
    }
    n = nodes->size();
  }
  s.counters["rows"] = static_cast<double>(n);
  (void)(*db)->close();
}

// The least the service's read can do: the subtree's size, its task and tree
// rows read once through the ancestry in the reply's order, each into a node,
// then the tags and emojis of the same rows by one read each.
void BM_yardstick_ServiceGetSubtreeOfInbox(benchmark::State& state) {
  const Ids ids = static_cast<Ids>(state.range(2));
  const Fixture& f = fixtureOf(state.range(0), static_cast<Shape>(state.range(1)), ids);
  const sqlite::Binds inbox = {idOf("t0", ids)};
  const base::Ctx ctx;
  auto db = sqlite::Db::Connect(f.yardstick);
  if (!db) std::abort();
  const std::string from =
      " FROM task_ancestry a CROSS JOIN task_tree tt ON tt.task_uuid = a.task_uuid CROSS JOIN tasks t ON t.uuid = "
      "a.task_uuid ";
  const std::string rows =
      "SELECT t.id, t.uuid, t.title, t.description, t.status, t.priority, t.start_date, t.due_date, t.created_at, "
      "t.updated_at, t.points_centi, t.progress, tt.root_task_uuid, tt.parent_task_uuid, tt.depth, tt.sort_order, "
      "tt.display_id" +
      from + "WHERE a.ancestor_uuid = ? AND t.deleted_at IS NULL AND t.is_archive = 0 ORDER BY tt.depth, tt.sort_order";
  const std::string tags = "SELECT et.entity_uuid, g.uuid, g.name, g.color" + from +
                           "CROSS JOIN entity_tags et ON et.entity_type = 'task' AND et.entity_uuid = a.task_uuid AND "
                           "et.deleted_at IS NULL JOIN tags g ON g.uuid = et.tag_uuid WHERE a.ancestor_uuid = ?";
  const std::string emojis = "SELECT e.task_uuid, e.emoji, e.sort_order" + from +
                             "CROSS JOIN task_emojis e ON e.task_uuid = a.task_uuid WHERE a.ancestor_uuid = ? "
                             "ORDER BY e.task_uuid, e.sort_order";
  size_t n = 0;
  for (auto _ : state) {
    auto size = (*db)->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM task_ancestry WHERE ancestor_uuid = ?", inbox);
    if (!size) std::abort();
    std::vector<domain::TaskNode> nodes;
    nodes.reserve(static_cast<size_t>(*size));
    std::unordered_map<std::string, size_t> at;
    at.reserve(static_cast<size_t>(*size));
    auto st = (*db)->each(ctx, rows, inbox, [&](const sqlite::Row& r) -> base::Status {
      domain::TaskNode& t = nodes.emplace_back();
      t.ID = r.int64(0);
      t.UUID = r.text(1);
      t.Title = r.text(2);
      t.Description = r.text(3);
      t.Status = static_cast<domain::Status>(r.int64(4));
      t.Priority = r.int64(5);
      t.StartDate = domain::UnixTime::FromMillis(r.int64(6));
      t.DueDate = domain::UnixTime::FromMillis(r.int64(7));
      t.CreatedAt = r.int64(8);
      t.UpdatedAt = r.int64(9);
      t.PointsCenti = r.int64(10);
      t.Progress = r.real(11);
      t.RootTaskUUID = r.text(12);
      t.ParentTaskUUID = r.optText(13);
      t.Depth = r.int64(14);
      t.SortOrder = r.int64(15);
      t.DisplayID = r.optInt64(16);
      at.emplace(t.UUID, nodes.size() - 1);
      return {};
    });
    if (st)
      st = (*db)->each(ctx, tags, inbox, [&](const sqlite::Row& r) -> base::Status {
        domain::Tag g;
        g.UUID = r.text(1);
        g.Name = r.text(2);
        g.Color = r.text(3);
        if (auto it = at.find(r.text(0)); it != at.end()) nodes[it->second].Tags.push_back(std::move(g));
        return {};
      });
    if (st)
      st = (*db)->each(ctx, emojis, inbox, [&](const sqlite::Row& r) -> base::Status {
        domain::TaskEmoji e;
        e.TaskUUID = r.text(0);
        e.Emoji = r.text(1);
        e.SortOrder = r.int64(2);
        if (auto it = at.find(e.TaskUUID); it != at.end()) nodes[it->second].Emojis.push_back(std::move(e));
        return {};
      });
    if (!st) {
      state.SkipWithError(st.error().message().c_str());
      break;
    }
    n = nodes.size();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["rows"] = static_cast<double>(n);
  (void)(*db)->close();
}

void BM_Cockpit(benchmark::State& s) {
  rpc(s, "CockpitStats", anchors());
}

// The cockpit's figures read by hand: the four counts over the open leaves
// of the Inbox's tree (no hidden branches to skip here), the day's done and
// in-progress counts, three overdue tasks, the two weeks of completions and
// creations by day and the rows the workload spreads.
const std::vector<std::string>& cockpitReads() {
  const std::string leaves =
      "FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE tt.root_task_uuid = 't0' AND t.uuid <> 't0' AND "
      "t.deleted_at IS NULL AND t.is_archive = 0 AND t.status IN (0, 1) AND NOT EXISTS (SELECT 1 FROM task_tree c "
      "WHERE c.parent_task_uuid = t.uuid) AND ";
  const std::string last = "COALESCE(NULLIF(t.due_date, 0), t.start_date)";
  const std::string first = "COALESCE(NULLIF(t.start_date, 0), t.due_date)";
  const std::string day0 = "1718553600000", day1 = "1718640000000", from = "1717948800000";
  static const std::vector<std::string> reads = {
      "SELECT COUNT(*) " + leaves + "t.due_date >= " + day0 + " AND t.due_date < " + day1,
      "SELECT COUNT(*) " + leaves + last + " > 0 AND " + last + " < " + day0,
      "SELECT COUNT(*) " + leaves + first + " < " + day1 + " AND " + last + " >= " + day0,
      "SELECT COUNT(*) " + leaves + "t.start_date >= " + day0 + " AND t.start_date < " + day1,
      "SELECT COUNT(*) FROM tasks t WHERE t.deleted_at IS NULL AND t.status = 2 AND t.completed_at >= " + day0 +
          " AND t.completed_at < " + day1,
      "SELECT COUNT(*) FROM tasks t WHERE t.deleted_at IS NULL AND t.status = 1",
      "SELECT t.* FROM tasks t WHERE t.deleted_at IS NULL AND t.status IN (0, 1) AND " + last + " > 0 AND " + last +
          " < " + day0 + " ORDER BY " + last + " LIMIT 3",
      "SELECT (t.completed_at - " + from + ") / 86400000 AS d, COUNT(*) FROM tasks t WHERE t.deleted_at IS NULL AND "
          "t.status = 2 AND t.completed_at >= " + from + " GROUP BY d",
      "SELECT (t.created_at - " + from + ") / 86400000 AS d, COUNT(*) FROM tasks t WHERE t.deleted_at IS NULL AND "
          "t.created_at >= " + from + " AND NOT EXISTS (SELECT 1 FROM task_tree c WHERE c.parent_task_uuid = t.uuid) "
          "GROUP BY d",
      "SELECT t.planned_start, t.planned_end, t.start_date, t.due_date, t.points_centi FROM tasks t WHERE "
      "t.deleted_at IS NULL AND t.status <> 3 AND (t.planned_end >= " + from + " OR t.due_date >= " + from +
          ") AND NOT EXISTS (SELECT 1 FROM task_tree c WHERE c.parent_task_uuid = t.uuid)",
  };
  return reads;
}
constexpr const char* kYardstickPartNames[] = {"today_count", "overdue_count", "span_count", "starting_count",
                                               "today_done",  "in_progress",   "overdue_3",  "completion",
                                               "creations",   "workload"};

// All reads, or (with a third argument) only the one of that number.
void BM_yardstick_Cockpit(benchmark::State& state) {
  const Fixture& f = fixtureOf(state.range(0), static_cast<Shape>(state.range(1)));
  const base::Ctx ctx;
  auto db = sqlite::Db::Connect(f.yardstick);
  if (!db) std::abort();
  std::vector<std::string> reads = cockpitReads();
  if (state.range(2) >= 0) {
    state.SetLabel(kYardstickPartNames[state.range(2)]);
    reads = {reads[static_cast<size_t>(state.range(2))]};
  }
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const std::string& sql : reads) {
      auto all = (*db)->queryAll(ctx, sql);
      if (!all) {
        state.SkipWithError(all.error().message().c_str());
        return;
      }
      rows += static_cast<int64_t>(all->size());
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
  (void)(*db)->close();
}

// Each figure of the cockpit alone, called as the cockpit calls it.
// The last two are what the cockpit calls: the four counts in one read, and
// the creations, workload and in-progress count in one pass.
constexpr const char* kCockpitPartNames[] = {
    "today_count", "overdue_count", "span_count", "starting_count", "today_list5", "today_done",   "in_progress",
    "overdue_3",   "tags",          "completion", "creations",      "workload",    "four_counts", "one_pass"};
void BM_CockpitPart(benchmark::State& s) {
  const Fixture& f = fixtureOf(s.range(0), static_cast<Shape>(s.range(1)));
  const base::Ctx ctx = bench::QuietCtx("core-speed");
  auto db = sqlite::Db::Connect(f.core);
  if (!db) std::abort();
  auto repo = std::make_shared<sqlite::TaskRepo>(*db);
  auto tags = std::make_shared<sqlite::TagRepo>(*db);
  service::TaskService svc(repo, tags, nullptr);
  repository::TimeContext tc;
  tc.NowUnix = 1718600000;
  tc.StartOfToday = 1718553600000;
  tc.EndOfToday = 1718640000000;
  tc.MondayStart = 1718553600000;
  const int64_t from = tc.MondayStart - 7 * 86400000LL;
  repository::FilteredTaskParams scope;
  scope.ShowTodo = scope.ShowInProgress = scope.ShowChildTasks = scope.IncludeAllDescendants = true;
  scope.ParentUUID = "t0";
  const int64_t part = s.range(2);
  s.SetLabel(kCockpitPartNames[part]);
  auto run = [&]() -> bool {
    repository::FilteredTaskParams p = scope;
    switch (part) {
      case 0: p.Period = "today"; return svc.CountMatchingTasks(ctx, tc, p).has_value();
      case 1: p.Period = "overdue"; return svc.CountMatchingTasks(ctx, tc, p).has_value();
      case 2: p.SpanContainsDate = tc.StartOfToday; return svc.CountMatchingTasks(ctx, tc, p).has_value();
      case 3: p.StartDateOnDate = tc.StartOfToday; return svc.CountMatchingTasks(ctx, tc, p).has_value();
      case 4: p.Period = "today"; p.Limit = 5; return svc.ListFilteredTasks(ctx, tc, p).has_value();
      case 5: return repo->CountTodayDone(ctx, tc.StartOfToday, tc.EndOfToday).has_value();
      case 6: return repo->CountInProgress(ctx).has_value();
      case 7: return repo->ListOverdueTasks(ctx, tc.StartOfToday, 3).has_value();
      case 8: return tags->GetTagDistribution(ctx).has_value();
      case 9: return repo->GetWeeklyCompletion(ctx, from).has_value();
      case 10: return repo->GetWeeklyCreations(ctx, from).has_value();
      case 11: return svc.GetFutureWorkload(ctx, tc, "").has_value();
      case 12: {
        std::vector<repository::FilteredTaskParams> four(4, scope);
        four[0].Period = "today";
        four[1].Period = "overdue";
        four[2].SpanContainsDate = tc.StartOfToday;
        four[3].StartDateOnDate = tc.StartOfToday;
        return svc.CountMatchingTasksEach(ctx, tc, four).has_value();
      }
      default: return repo->GetDashboardTotals(ctx, from, 21).has_value();
    }
  };
  // Once before the clock, so the connection's page cache holds what the figure reads.
  if (!run()) s.SkipWithError("the figure failed");
  for (auto _ : s) {
    if (!run()) {
      s.SkipWithError("the figure failed");
      break;
    }
  }
  (void)(*db)->close();
}
// Tags added to, then taken from, the same 2,000 tasks.
void BM_BatchTags2000(benchmark::State& s) {
  std::string uuids;
  for (int i = 0; i < 2000; ++i) uuids += fmt::format("{}\"t{}\"", i ? "," : "", 1000 + i);
  const Fixture& f = fixtureOf(s.range(0), static_cast<Shape>(s.range(1)));
  Core core(f.core);
  bool add = true;
  for (auto _ : s) {
    const std::string env = fmt::format(
        R"({{"_trace_id":"bench-speed","module":"Task","method":"BatchUpdateTags","params":{{"task_uuids":[{}],"{}":["tag1","tag2"]}}}})",
        uuids, add ? "add_tag_uuids" : "remove_tag_uuids");
    add = !add;
    char* reply = RPCCall(const_cast<char*>(env.c_str()));
    if (!reply || std::string_view(reply).find(R"("error")") != std::string_view::npos) {
      s.SkipWithError(reply ? std::string(reply).substr(0, 300).c_str() : "no reply");
      FreeString(reply);
      break;
    }
    FreeString(reply);
  }
}

// The same 2,000 tag links written and taken away in one transaction each.
void BM_yardstick_BatchTags2000(benchmark::State& state) {
  const Fixture& f = fixtureOf(state.range(0), static_cast<Shape>(state.range(1)));
  const base::Ctx ctx;
  auto db = sqlite::Db::Connect(f.yardstick);
  if (!db) std::abort();
  // Kept across the runs the library makes, so each adds what is not there.
  static bool add = true;
  for (auto _ : state) {
    auto st = (*db)->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      for (int i = 0; i < 2000; ++i) {
        const std::string task = fmt::format("t{}", 1000 + i);
        for (const char* tag : {"tag1", "tag2"}) {
          auto r = add ? tx.exec(ctx,
                                 "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, "
                                 "updated_at) VALUES ('task', ?, ?, 1, 1, 1)",
                                 {task, tag})
                       : tx.exec(ctx, "DELETE FROM entity_tags WHERE entity_type = 'task' AND entity_uuid = ? AND tag_uuid = ?",
                                 {task, tag});
          if (!r) return base::Fail(r.error());
        }
      }
      return base::Status{};
    });
    if (!st) {
      state.SkipWithError(st.error().message().c_str());
      break;
    }
    add = !add;
  }
  (void)(*db)->close();
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tasks", "deep"});
  for (int64_t n : {50000, 100000})
    for (int64_t shape : {kFlat, kDeep}) b->Args({n, shape});
  b->Unit(benchmark::kMillisecond);
}
// Each of the N parts of a figure on each fixture; with N = 0 the whole
// figure, as part -1.
template <int N>
void parts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tasks", "deep", "part"});
  for (int64_t n : {50000, 100000})
    for (int64_t shape : {kFlat, kDeep}) {
      if (N == 0) b->Args({n, shape, -1});
      for (int64_t part = 0; part < N; ++part) b->Args({n, shape, part});
    }
  b->Unit(benchmark::kMillisecond);
}
// Each fixture with short ids, then with real-length ones.
void sizesAndIds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tasks", "deep", "uuids"});
  for (int64_t ids : {kShortIds, kUUIDs})
    for (int64_t n : {50000, 100000})
      for (int64_t shape : {kFlat, kDeep}) b->Args({n, shape, ids});
  b->Unit(benchmark::kMillisecond);
}
// 100,000 tasks of each shape, at each page's offset.
void deepPages(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tasks", "deep", "offset"});
  for (int64_t shape : {kFlat, kDeep})
    for (int64_t offset : {0, 1000, 10000, 90000}) b->Args({100000, shape, offset});
  b->Unit(benchmark::kMillisecond);
}
void flatOnly(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tasks", "deep"});
  for (int64_t n : {50000, 100000}) b->Args({n, kFlat});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ListTopLevel)->Apply(sizes);
BENCHMARK(BM_yardstick_ListTopLevel)->Apply(sizes);
BENCHMARK(BM_ListDescendants)->Apply(sizes);
BENCHMARK(BM_yardstick_ListDescendants)->Apply(sizes);
BENCHMARK(BM_ListDescendantsSearch)->Apply(sizes);
BENCHMARK(BM_yardstick_ListDescendantsSearch)->Apply(sizes);
BENCHMARK(BM_ListDescendantsAtOffset10000)->Apply(sizes);
BENCHMARK(BM_yardstick_ListDescendantsAtOffset10000)->Apply(sizes);
BENCHMARK(BM_ListDescendantsPage)->Apply(deepPages);
BENCHMARK(BM_yardstick_ListDescendantsPage)->Apply(deepPages);
BENCHMARK(BM_ListDescendantsPagePaired)->Apply(deepPages)->UseManualTime();
BENCHMARK(BM_GetParent)->Apply(flatOnly);
BENCHMARK(BM_yardstick_GetParent)->Apply(flatOnly);
BENCHMARK(BM_GetSubtreeOfInbox)->Apply(sizes);
BENCHMARK(BM_yardstick_GetSubtreeOfInbox)->Apply(sizes);
BENCHMARK(BM_ServiceGetSubtreeOfInbox)->Apply(sizesAndIds);
BENCHMARK(BM_yardstick_ServiceGetSubtreeOfInbox)->Apply(sizesAndIds);
BENCHMARK(BM_Cockpit)->Apply(sizes);
BENCHMARK(BM_yardstick_Cockpit)->Apply(parts<0>);
BENCHMARK(BM_CockpitPart)->Apply(parts<14>);
BENCHMARK(BM_yardstick_Cockpit)->Apply(parts<10>)->Name("BM_yardstick_CockpitPart");
BENCHMARK(BM_BatchTags2000)->Apply(flatOnly);
BENCHMARK(BM_yardstick_BatchTags2000)->Apply(flatOnly);

}  // namespace

BENCHMARK_MAIN();
