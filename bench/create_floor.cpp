// The floor under the tool's create, timed from outside beside it (bench/compare_taskwarrior
// --floor): a program that does SQLite's part of one create and nothing else, on the same kind of
// file with the same flushes. It copies the newest task under the Inbox (its task row, its tree
// row and the newest change log, with new uuids) in one transaction that also moves the Inbox's
// points and update time as the roll-up does, then folds the log into the file as the tool's exit
// does, keeping the log file. The same tables, indexes and triggers take the rows, so a run
// writes the same kinds of pages and flushes twice; what the tool adds (its start, the checks
// before a write, the numbering, its log) is the difference between the two. SQLite is set up as
// the tool sets it up: its small blocks from the tool's heap, no memory statistics, no mutexes,
// a statement's undo copy in memory.
//
//   bench_create_floor <path> [--sqlite-flushes | --no-flushes]
//
// --sqlite-flushes: SQLite's own file layer, with every flush it makes, instead of the tool's.
// --no-flushes: nothing flushed (not durable): what is left is the processor's and the writes'.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/repository/sqlite/db/flush_vfs.h"
#include "core/repository/sqlite/db/small_heap.h"

namespace {

std::string NewId(std::mt19937_64& rng) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::string id(21, 'x');
  for (char& c : id) c = kAlphabet[rng() % kAlphabet.size()];
  return id;
}

// The columns of `table` but its integer key, each as `replace` names it or else copied.
std::pair<std::string, std::string> CopyColumns(sqlite3* db, const std::string& table,
                                                const std::vector<std::pair<std::string, std::string>>& replace) {
  std::string names, values;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?)", -1, &st, nullptr) != SQLITE_OK) return {};
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (name == "id") continue;
    std::string value = "\"" + name + "\"";
    for (const auto& [column, expression] : replace)
      if (column == name) value = expression;
    names += (names.empty() ? "\"" : ", \"") + name + "\"";
    values += (values.empty() ? "" : ", ") + value;
  }
  sqlite3_finalize(st);
  return {names, values};
}

bool Run(sqlite3* db, const std::string& sql, const std::vector<std::string>& binds) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bench_create_floor: %s: %s\n", sqlite3_errmsg(db), sql.c_str());
    return false;
  }
  for (size_t i = 0; i < binds.size(); ++i)
    sqlite3_bind_text(st, static_cast<int>(i) + 1, binds[i].c_str(), -1, SQLITE_TRANSIENT);
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) std::fprintf(stderr, "bench_create_floor: %s: %s\n", sqlite3_errmsg(db), sql.c_str());
  return rc == SQLITE_DONE;
}

std::string One(sqlite3* db, const char* sql, int column) {
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
      sqlite3_column_text(st, column))
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  sqlite3_finalize(st);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[2] : "";
  const bool sqliteFlushes = mode == "--sqlite-flushes", noFlushes = mode == "--no-flushes";
  if (argc < 2 || argc > 3 || (argc == 3 && !sqliteFlushes && !noFlushes)) {
    std::fprintf(stderr, "usage: bench_create_floor <path> [--sqlite-flushes | --no-flushes]\n");
    return 2;
  }
  (void)vostrel::sqlite::UseSmallBlockHeap();
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
  if (!sqliteFlushes) vostrel::sqlite::UseSparingFlushes();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bench_create_floor: cannot open %s\n", argv[1]);
    return 1;
  }
  sqlite3_busy_timeout(db, 5000);
  if (noFlushes) sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  std::mt19937_64 rng(std::random_device{}());
  const std::string task = NewId(rng), log = NewId(rng), change = NewId(rng);
  const std::string now = std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  bool ok = Run(db, "BEGIN IMMEDIATE", {});
  const char* newest = "SELECT task_uuid, parent_task_uuid FROM task_tree WHERE depth = 1 ORDER BY id DESC LIMIT 1";
  const std::string model = One(db, newest, 0), parent = One(db, newest, 1);
  if (model.empty()) {
    std::fprintf(stderr, "bench_create_floor: no task under the Inbox to copy\n");
    return 1;
  }
  const auto [taskNames, taskValues] = CopyColumns(
      db, "tasks",
      {{"uuid", "?1"}, {"created_at", "?2"}, {"updated_at", "?2"}, {"hlc_ms", "?2"}, {"sync_change_id", "?3"}});
  ok = ok && Run(db, "INSERT INTO tasks (" + taskNames + ") SELECT " + taskValues + " FROM tasks WHERE uuid = ?4",
                 {task, now, change, model});
  const auto [treeNames, treeValues] =
      CopyColumns(db, "task_tree", {{"uuid", "?1"}, {"task_uuid", "?1"}, {"display_id", "NULL"}});
  ok = ok && Run(db, "INSERT INTO task_tree (" + treeNames + ") SELECT " + treeValues +
                         " FROM task_tree WHERE task_uuid = ?2",
                 {task, model});
  ok = ok && Run(db,
                 "UPDATE tasks SET points_centi = COALESCE(points_centi, 0) + 10, updated_at = ?1 WHERE uuid = ?2",
                 {now, parent});
  const auto [logNames, logValues] = CopyColumns(
      db, "task_change_logs", {{"uuid", "?1"}, {"task_uuid", "?2"}, {"created_at", "?3"}, {"pushed_at_ms", "0"}});
  ok = ok && Run(db, "INSERT INTO task_change_logs (" + logNames + ") SELECT " + logValues +
                         " FROM task_change_logs ORDER BY id DESC LIMIT 1",
                 {log, task, now});
  ok = ok && Run(db, "COMMIT", {});
  // The tool's exit: the log kept, emptied once folded in.
  int keep = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  ok = ok && Run(db, "PRAGMA journal_size_limit = 0", {}) && Run(db, "PRAGMA wal_checkpoint(PASSIVE)", {});
  ok = sqlite3_close(db) == SQLITE_OK && ok;
  return ok ? 0 : 1;
}
