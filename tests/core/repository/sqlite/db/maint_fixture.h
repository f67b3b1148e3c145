// Maintenance tests: the task repository's fixture with the rows a purge or
// a usage report looks at, and an authorizer that makes chosen statements
// fail the way an SQLite build without them would.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {

// The helpers insert rows directly through exec with fixed timestamps of 1 where the time does not
// matter. They create no related rows, so a test adds the task or tag that a row names if it needs
// one.
class MaintTest : public TaskRepoTest {
 protected:
  void addLog(std::string_view uuid, std::string_view task, int64_t createdAt, int64_t pushedAtMs,
              std::string_view entityType = "task") {
    exec(
        "INSERT INTO task_change_logs (uuid, task_uuid, changes, created_at, pushed_at_ms, entity_type) "
        "VALUES (?, ?, '{}', ?, ?, ?)",
        {uuid, task, createdAt, pushedAtMs, entityType});
  }
  void addComment(std::string_view uuid, std::string_view task, std::string_view entityType = "task") {
    exec(
        "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, entity_type) "
        "VALUES (?, ?, 'note', 1, 1, ?)",
        {uuid, task, entityType});
  }
  // Writes the same link to both task_tags and entity_tags, so a test that counts either table
  // finds one row per call.
  void addTaskTag(std::string_view task, std::string_view tag) {
    exec("INSERT INTO task_tags (task_uuid, tag_uuid) VALUES (?, ?)", {task, tag});
    exec(
        "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
        "VALUES ('task', ?, ?, 1, 1, 1)",
        {task, tag});
  }
  // The row's uuid is built from the pair: "a" to "b" is stored as "a>b", so one pair always gives
  // the same uuid.
  void addReference(std::string_view from, std::string_view to) {
    exec(
        "INSERT INTO task_references (uuid, referrer_uuid, referenced_uuid, created_at, updated_at) "
        "VALUES (?, ?, ?, 1, 1)",
        {std::string(from) + ">" + std::string(to), from, to});
  }
  // An existing key gets the new value but keeps its old updated_at.
  void setSetting(std::string_view key, std::string_view value) {
    exec(
        "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, 1) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        {key, value});
  }
  bool taskExists(std::string_view uuid) { return integer("SELECT COUNT(*) FROM tasks WHERE uuid = ?", {uuid}) == 1; }
  [[nodiscard]] std::string dbPath() const { return dir_.file("tasks.db"); }
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Denies reads of the dbstat table, and the wal_checkpoint pragma from its
// `checkpointFrom`-th preparation on (0: never).
struct Authorizer {
  // With 2, the first checkpoint passes and the second and later ones are denied.
  int checkpointFrom = 0;
  bool denyDBStat = false;
  bool denyWrites = false;
  std::atomic<int> checkpoints{0};

  static int Call(void* self, int action, const char* a, const char*, const char*, const char*) {
    auto* me = static_cast<Authorizer*>(self);
    const std::string_view arg = a ? a : "";
    if (action == SQLITE_READ && me->denyDBStat && arg == "dbstat") return SQLITE_DENY;
    if (action == SQLITE_PRAGMA && arg == "wal_checkpoint") {
      const int n = ++me->checkpoints;
      if (me->checkpointFrom > 0 && n >= me->checkpointFrom) return SQLITE_DENY;
    }
    return SQLITE_OK;
  }
  // SQLite keeps the bare pointer to this object, so call remove before the object goes out of
  // scope.
  void install(Db& db) {
    auto lk = db.lock(base::Ctx::Background());
    sqlite3_set_authorizer(db.handle(), &Authorizer::Call, this);
  }
  static void remove(Db& db) {
    auto lk = db.lock(base::Ctx::Background());
    sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
  }
};

}  // namespace vostrel::sqlite::testing
