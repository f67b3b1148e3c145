#pragma once
// Database files that are not what they should be, made from a good one: a leaf page of
// `tasks` overwritten with random bytes, a file of zero bytes, a file from a newer release, a
// folder where the file should be, and a file cut short. Shared by the tests of the core, the
// tool and the desktop, which each make the good file their own way.

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vostrel::testing {

enum class Damage { randomPage, zeroLength, newerVersion, directory, truncated };

struct DamageCase {
  Damage damage;
  const char* name;
};

inline const std::vector<DamageCase>& DamageCases() {
  static const std::vector<DamageCase> cases = {{Damage::randomPage, "RandomPage"},
                                                {Damage::zeroLength, "ZeroLength"},
                                                {Damage::newerVersion, "NewerVersion"},
                                                {Damage::directory, "Directory"},
                                                {Damage::truncated, "Truncated"}};
  return cases;
}

// Runs SQL on the file with SQLite itself (no Vostrel code), checkpointed and closed after.
inline bool RawExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

inline int64_t RawInt(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t out = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      out = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return out;
}

// Enough tasks with descriptions that `tasks` spans several leaf pages.
inline bool AddTasks(const std::string& path, int count) {
  return RawExec(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           std::to_string(count) +
                           ") INSERT INTO tasks (uuid, title, description, created_at, updated_at) "
                           "SELECT 'damage-' || i, '任务 ' || i, printf('%.300c', 'd'), 1700000000000 + i, "
                           "1700000000000 + i FROM n");
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What must stay as it was: the bytes of a file, or the names inside a folder.
inline std::string Snapshot(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::string names = "dir:";
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) names += e.path().filename().string() + ";";
    return names;
  }
  return FileBytes(path);
}

// Damages the good file at `path` (a migrated database holding tasks, checkpointed and closed).
inline void ApplyDamage(const std::string& path, Damage damage) {
  switch (damage) {
    case Damage::randomPage: {
      // The second leaf page of tasks: the rows a list reads first stay readable.
      int64_t page = RawInt(path,
                            "SELECT pageno FROM dbstat WHERE name = 'tasks' AND pagetype = 'leaf' "
                            "ORDER BY pageno LIMIT 1 OFFSET 1");
      if (page <= 0) page = RawInt(path, "SELECT rootpage FROM sqlite_master WHERE name = 'tasks'");
      const int64_t pageSize = RawInt(path, "PRAGMA page_size");
      std::mt19937 rng(73);
      std::string noise(static_cast<size_t>(pageSize), '\0');
      for (char& c : noise) c = static_cast<char>(rng() & 0xff);
      std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp((page - 1) * pageSize);
      f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
      break;
    }
    case Damage::zeroLength: std::ofstream(path, std::ios::binary | std::ios::trunc).flush(); break;
    case Damage::newerVersion: RawExec(path, "INSERT INTO schema_migrations VALUES (200, 0)"); break;
    case Damage::directory: {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      std::filesystem::create_directory(path, ec);
      break;
    }
    case Damage::truncated: {
      struct stat st {};
      ::stat(path.c_str(), &st);
      (void)::truncate(path.c_str(), st.st_size / 2);
      break;
    }
  }
  std::error_code ec;
  std::filesystem::remove(path + "-wal", ec);
  std::filesystem::remove(path + "-shm", ec);
}

// Random bytes over the first page of `table` (its root: the page every read and write of it
// starts from), and nothing else changed.
inline void DamageTable(const std::string& path, const std::string& table) {
  const int64_t page = RawInt(path, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
  const int64_t pageSize = RawInt(path, "PRAGMA page_size");
  if (page <= 0 || pageSize <= 0) return;
  std::mt19937 rng(static_cast<unsigned>(page));
  std::string noise(static_cast<size_t>(pageSize), '\0');
  for (char& c : noise) c = static_cast<char>(rng() & 0xff);
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp((page - 1) * pageSize);
  f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
}

// Tables that reads of the task list never touch, and a write of a task does or may: one of
// them damaged must stop the tool and the desktop alike.
inline const std::vector<std::string>& TablesBesideTasks() {
  static const std::vector<std::string> tables = {"task_change_logs", "task_tree",        "task_drafts",
                                                  "task_references",  "task_comments",    "task_dependencies",
                                                  "entity_tags",      "task_tags",        "tags",
                                                  "settings",         "schema_migrations", "teammates"};
  return tables;
}

// A log or shared-memory file left beside the file with something in it.
inline bool LeftLog(const std::string& path) {
  std::error_code ec;
  return std::filesystem::file_size(path + "-wal", ec) > 0 && !ec;
}

// Gives the initialised library at `sibling` a history of its own: 40 tasks in its file and 12
// later ones left in its log when it closed, the log a test then copies beside another file.
inline bool LeaveSiblingLog(const std::string& sibling) {
  const std::string tasks = "INSERT INTO tasks (uuid, title, description, created_at, updated_at) "
                            "SELECT 'sibling-' || i, '别处 ' || i, printf('%.900c', 's'), 1, 1 FROM n";
  if (!RawExec(sibling, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) " + tasks))
    return false;
  sqlite3* h = nullptr;
  if (sqlite3_open(sibling.c_str(), &h) != SQLITE_OK) {
    sqlite3_close(h);
    return false;
  }
  const std::string later = "WITH RECURSIVE n(i) AS (SELECT 41 UNION ALL SELECT i + 1 FROM n WHERE i < 52) " + tasks;
  const bool wrote = sqlite3_exec(h, later.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(h);
  return wrote && LeftLog(sibling);
}

}  // namespace vostrel::testing
