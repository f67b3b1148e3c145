#pragma once
// Other programs' SQLite files where Vostrel's data file should be: a browser's history, a small
// to-do app's tasks and settings, a web framework's migration table, a notes app whose `tasks`
// has Vostrel-like times. Written with SQLite itself, each with rows in it. Shared by the tests
// of the core, the tool and the desktop.

#include <sqlite3.h>

#include <string>
#include <vector>

namespace vostrel::testing {

struct ForeignLayout {
  const char* name;
  const char* sql;
};

inline const std::vector<ForeignLayout>& ForeignLayouts() {
  static const std::vector<ForeignLayout> layouts = {
      {"BrowserHistory",
       "PRAGMA journal_mode = WAL; PRAGMA user_version = 53;"
       "CREATE TABLE moz_origins (id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL);"
       "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
       "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, "
       "typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER, "
       "guid TEXT, origin_id INTEGER REFERENCES moz_origins(id));"
       "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, "
       "visit_date INTEGER, visit_type INTEGER, session INTEGER);"
       "INSERT INTO moz_origins VALUES (1, 'https://', 'example.org');"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
       "INSERT INTO moz_places (url, title, rev_host, visit_count, last_visit_date, guid, origin_id) "
       "SELECT 'https://example.org/page/' || i, '页面 ' || i, 'gro.elpmaxe.', i % 7, 1700000000000000 + i, "
       "printf('guid%08d', i), 1 FROM n;"
       "INSERT INTO moz_historyvisits (place_id, visit_date, visit_type) SELECT id, last_visit_date, 1 "
       "FROM moz_places;"},
      {"TodoApp",
       "CREATE TABLE tasks (id INTEGER PRIMARY KEY, name TEXT NOT NULL, done INTEGER NOT NULL DEFAULT 0);"
       "CREATE TABLE settings (k TEXT PRIMARY KEY, v TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
       "INSERT INTO tasks (name, done) SELECT '买菜 ' || i, i % 2 FROM n;"
       "INSERT INTO settings VALUES ('theme', 'dark'), ('sort', 'name');"},
      {"FrameworkMigrations",
       "CREATE TABLE schema_migrations (version VARCHAR NOT NULL PRIMARY KEY);"
       "CREATE TABLE ar_internal_metadata (key VARCHAR NOT NULL PRIMARY KEY, value VARCHAR);"
       "CREATE TABLE users (id INTEGER PRIMARY KEY, email VARCHAR, created_at DATETIME, updated_at DATETIME);"
       "INSERT INTO schema_migrations VALUES ('20240101120000'), ('20240301080000');"
       "INSERT INTO users (email) VALUES ('a@example.org'), ('b@example.org');"},
      {"NotesWithTasks",
       "CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT, created_at INTEGER, updated_at INTEGER);"
       "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
       "INSERT INTO tasks (title, created_at, updated_at) VALUES ('写周报', 1, 1);"
       "INSERT INTO notes (body) VALUES ('别忘了');"},
  };
  return layouts;
}

// Writes the layout into a new file at `path`, its log checkpointed and the file closed.
inline bool WriteForeign(const std::string& path, const ForeignLayout& layout) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  const bool ok = sqlite3_exec(db, layout.sql, nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace vostrel::testing
