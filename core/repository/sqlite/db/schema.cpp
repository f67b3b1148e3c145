#include "core/repository/sqlite/db/schema.h"

#include <string>

namespace vostrel::sqlite {

namespace {

constexpr std::string_view kV1 = R"sql(CREATE TABLE IF NOT EXISTS tasks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL DEFAULT '',
  description TEXT,
  prerequisite TEXT,
  planned_start INTEGER,
  planned_end INTEGER,
  actual_effort REAL DEFAULT 0,
  assignee TEXT,
  status INTEGER DEFAULT 0,
  priority INTEGER DEFAULT 0,
  start_date INTEGER,
  due_date INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_tasks_deleted_at ON tasks(deleted_at);)sql";

constexpr std::string_view kV2 = R"sql(CREATE TABLE IF NOT EXISTS chat_history (
  id TEXT PRIMARY KEY,
  role TEXT NOT NULL CHECK(role IN ('user', 'assistant', 'system')),
  content TEXT NOT NULL,
  task_refs TEXT,
  metadata TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_chat_history_time ON chat_history(created_at DESC);)sql";

constexpr std::string_view kV3 = R"sql(CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);)sql";

constexpr std::string_view kV4 = R"sql(CREATE TABLE IF NOT EXISTS task_tree (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id INTEGER NOT NULL UNIQUE REFERENCES tasks(id) ON DELETE CASCADE,
  root_task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  parent_task_id INTEGER REFERENCES tasks(id) ON DELETE CASCADE,
  depth INTEGER NOT NULL CHECK(depth BETWEEN 0 AND 5),
  sort_order INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_task_tree_root_task_id ON task_tree(root_task_id);
CREATE INDEX IF NOT EXISTS idx_task_tree_parent_task_id ON task_tree(parent_task_id);
CREATE INDEX IF NOT EXISTS idx_task_tree_task_id ON task_tree(task_id);)sql";

constexpr std::string_view kV5 = R"sql(ALTER TABLE tasks ADD COLUMN star INTEGER DEFAULT 0;
ALTER TABLE tasks ADD COLUMN starred_at INTEGER;
CREATE INDEX IF NOT EXISTS idx_tasks_star ON tasks(star);)sql";

constexpr std::string_view kV6 = R"sql(ALTER TABLE chat_history ADD COLUMN segments TEXT;)sql";

constexpr std::string_view kV7 = R"sql(CREATE TABLE IF NOT EXISTS tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  color TEXT NOT NULL DEFAULT '#1976D2',
  task_count INTEGER NOT NULL DEFAULT 0,
  last_used_at INTEGER,
  sync_status TEXT NOT NULL DEFAULT 'synced',
  updated_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_tags_last_used_at ON tags(last_used_at DESC);
CREATE TABLE IF NOT EXISTS task_tags (
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (task_id, tag_id)
);
CREATE INDEX IF NOT EXISTS idx_task_tags_tag_id ON task_tags(tag_id);
CREATE TABLE IF NOT EXISTS task_emojis (
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  emoji TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (task_id, emoji)
);)sql";

constexpr std::string_view kV8 = R"sql(ALTER TABLE tasks ADD COLUMN points REAL DEFAULT 0.1;)sql";

constexpr std::string_view kV9 = R"sql(CREATE TABLE IF NOT EXISTS task_change_logs (
  id TEXT PRIMARY KEY,
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  changes TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT 'manual',
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_task_change_logs_task_id ON task_change_logs(task_id);
CREATE INDEX IF NOT EXISTS idx_task_change_logs_created_at ON task_change_logs(created_at DESC);)sql";

constexpr std::string_view kV10 = R"sql(CREATE TABLE IF NOT EXISTS task_comments (
  id TEXT PRIMARY KEY,
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  edit_count INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_task_comments_task_id ON task_comments(task_id);
CREATE INDEX IF NOT EXISTS idx_task_comments_created_at ON task_comments(created_at DESC);)sql";

constexpr std::string_view kV12 = R"sql(ALTER TABLE settings RENAME TO _settings_old;
CREATE TABLE settings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE DEFAULT (lower(hex(randomblob(16)))),
  key TEXT NOT NULL UNIQUE,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
INSERT INTO settings (key, value, updated_at) SELECT key, value, updated_at FROM _settings_old ORDER BY rowid;
DROP TABLE _settings_old;)sql";

constexpr std::string_view kV13 = R"sql(ALTER TABLE tasks ADD COLUMN completed_at INTEGER;)sql";

constexpr std::string_view kV16 = R"sql(CREATE TABLE IF NOT EXISTS ai_config (
  id INTEGER PRIMARY KEY DEFAULT 1 CHECK (id = 1),
  provider TEXT NOT NULL DEFAULT 'deepseek',
  api_key TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL DEFAULT (cast(strftime('%s','now') as integer) * 1000)
);)sql";

constexpr std::string_view kV69 = R"sql(PRAGMA foreign_keys = OFF;

DROP TABLE IF EXISTS task_references;
DROP TABLE IF EXISTS task_emojis;
DROP TABLE IF EXISTS task_tags;
DROP TABLE IF EXISTS task_dependencies;
DROP TABLE IF EXISTS task_comments;
DROP TABLE IF EXISTS task_change_logs;
DROP TABLE IF EXISTS task_drafts;
DROP TABLE IF EXISTS task_tree;
DROP TABLE IF EXISTS tasks;
DROP TABLE IF EXISTS tag_tombstones;
DROP TABLE IF EXISTS tags;
DROP TABLE IF EXISTS emoji_recent;
DROP TABLE IF EXISTS navigation_logs;
DROP TABLE IF EXISTS rpc_call_log;
DROP TABLE IF EXISTS ai_request_logs;
DROP TABLE IF EXISTS ai_call_log;
DROP TABLE IF EXISTS balance_snapshots;
DROP TABLE IF EXISTS cos_upload_logs;
DROP TABLE IF EXISTS content_fence_logs;
DROP TABLE IF EXISTS restore_op_row;
DROP TABLE IF EXISTS restore_op;
DROP TABLE IF EXISTS user_bindings;
DROP TABLE IF EXISTS users;
DROP TABLE IF EXISTS teammates;
DROP TABLE IF EXISTS chat_history;
DROP TABLE IF EXISTS chat_session;
DROP TABLE IF EXISTS settings;
DROP TABLE IF EXISTS ai_config;

CREATE TABLE tasks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL DEFAULT '',
  description TEXT,
  prerequisite_uuid TEXT,
  project_id TEXT,
  planned_start INTEGER,
  planned_end INTEGER,
  start_date INTEGER,
  due_date INTEGER,
  priority INTEGER DEFAULT 0,
  actual_effort REAL DEFAULT 0,
  assignee TEXT,
  status INTEGER DEFAULT 0,
  progress REAL DEFAULT 0,
  star INTEGER DEFAULT 0,
  starred_at INTEGER,
  completed_at INTEGER,
  creator_uuid TEXT,
  assignee_uuid TEXT,
  points_centi INTEGER DEFAULT 10,
  date_lock INTEGER NOT NULL DEFAULT 0,
  is_archive INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer'),
  hlc_ms INTEGER NOT NULL DEFAULT 0,
  hlc_counter INTEGER NOT NULL DEFAULT 0,
  hlc_node TEXT NOT NULL DEFAULT '',
  field_hlc TEXT NOT NULL DEFAULT '{}',
  sync_state INTEGER NOT NULL DEFAULT 0,
  sync_change_id TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_tasks_deleted_at ON tasks(deleted_at);
CREATE INDEX idx_tasks_assignee_uuid ON tasks(assignee_uuid);
CREATE INDEX idx_tasks_uuid ON tasks(uuid);

CREATE TABLE task_tree (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  task_uuid TEXT NOT NULL,
  root_task_uuid TEXT NOT NULL,
  parent_task_uuid TEXT,
  depth INTEGER NOT NULL,
  sort_order INTEGER DEFAULT 0,
  display_id INTEGER,
  did_offline INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT (cast(strftime('%s','now') as integer) * 1000),
  updated_at INTEGER NOT NULL DEFAULT 0,
  CHECK (uuid = task_uuid)
);
CREATE UNIQUE INDEX idx_task_tree_task_uuid ON task_tree(task_uuid);
CREATE INDEX idx_task_tree_root_task_uuid ON task_tree(root_task_uuid);
CREATE INDEX idx_task_tree_parent_task_uuid ON task_tree(parent_task_uuid);
CREATE UNIQUE INDEX idx_task_tree_root_display ON task_tree(root_task_uuid, display_id) WHERE display_id IS NOT NULL;

CREATE TABLE task_dependencies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  task_uuid TEXT NOT NULL,
  depends_on_uuid TEXT NOT NULL,
  type TEXT NOT NULL DEFAULT 'FS',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at_ms INTEGER CHECK (deleted_at_ms IS NULL OR typeof(deleted_at_ms) = 'integer'),
  hlc_ms INTEGER NOT NULL DEFAULT 0,
  hlc_counter INTEGER NOT NULL DEFAULT 0,
  hlc_node TEXT NOT NULL DEFAULT '',
  sync_state INTEGER NOT NULL DEFAULT 0,
  sync_change_id TEXT NOT NULL DEFAULT '',
  sync_block_reason TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX idx_task_dep_pair ON task_dependencies(task_uuid, depends_on_uuid);
CREATE INDEX idx_task_dep_sync ON task_dependencies(sync_state);
CREATE INDEX idx_task_dep_task ON task_dependencies(task_uuid);
CREATE INDEX idx_task_dep_up ON task_dependencies(depends_on_uuid);

CREATE TABLE task_tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE DEFAULT (lower(hex(randomblob(16)))),
  task_uuid TEXT NOT NULL,
  tag_uuid TEXT NOT NULL,
  created_at INTEGER NOT NULL DEFAULT (cast(strftime('%s','now') as integer) * 1000),
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX idx_task_tags_pair ON task_tags(task_uuid, tag_uuid);
CREATE INDEX idx_task_tags_tag_uuid ON task_tags(tag_uuid);

CREATE TABLE task_emojis (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE DEFAULT (lower(hex(randomblob(16)))),
  task_uuid TEXT NOT NULL,
  emoji TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT (cast(strftime('%s','now') as integer) * 1000),
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX idx_task_emojis_pair ON task_emojis(task_uuid, emoji);

CREATE TABLE task_references (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  referrer_uuid TEXT NOT NULL,
  referenced_uuid TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer')
);
CREATE UNIQUE INDEX idx_task_ref_pair ON task_references(referrer_uuid, referenced_uuid);
CREATE INDEX idx_task_ref_target ON task_references(referenced_uuid);

CREATE TABLE tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL UNIQUE,
  color TEXT NOT NULL DEFAULT '#1976D2',
  task_count INTEGER NOT NULL DEFAULT 0,
  last_used_at INTEGER,
  hlc_ms INTEGER NOT NULL DEFAULT 0,
  hlc_counter INTEGER NOT NULL DEFAULT 0,
  hlc_node TEXT NOT NULL DEFAULT '',
  sync_status TEXT NOT NULL DEFAULT 'synced',
  sync_state INTEGER NOT NULL DEFAULT 0,
  sync_change_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer')
);
CREATE INDEX idx_tags_name ON tags(name);
CREATE INDEX idx_tags_last_used_at ON tags(last_used_at DESC);

CREATE TABLE tag_tombstones (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT '',
  deleted_at INTEGER NOT NULL CHECK (typeof(deleted_at) = 'integer'),
  hlc_ms INTEGER NOT NULL,
  hlc_counter INTEGER NOT NULL DEFAULT 0,
  hlc_node TEXT NOT NULL DEFAULT '',
  sync_state INTEGER NOT NULL DEFAULT 1,
  sync_change_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL DEFAULT (cast(strftime('%s','now') as integer) * 1000),
  updated_at INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE task_comments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  task_uuid TEXT NOT NULL,
  content TEXT NOT NULL,
  edit_count INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer'),
  hlc_ms INTEGER NOT NULL DEFAULT 0,
  hlc_counter INTEGER NOT NULL DEFAULT 0,
  hlc_node TEXT NOT NULL DEFAULT '',
  sync_state INTEGER NOT NULL DEFAULT 0,
  sync_change_id TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_task_comments_task_uuid ON task_comments(task_uuid);
CREATE INDEX idx_task_comments_sync ON task_comments(sync_state);
CREATE INDEX idx_task_comments_created_at ON task_comments(created_at DESC);

CREATE TABLE task_change_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  task_uuid TEXT NOT NULL,
  changes TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT 'manual',
  operator TEXT NOT NULL DEFAULT 'user',
  platform TEXT NOT NULL DEFAULT '',
  pushed_at_ms INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_task_change_logs_task_uuid ON task_change_logs(task_uuid);
CREATE INDEX idx_task_change_logs_pushed ON task_change_logs(pushed_at_ms);
CREATE INDEX idx_task_change_logs_created_at ON task_change_logs(created_at DESC);

CREATE TABLE task_drafts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  task_uuid TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer')
);
CREATE UNIQUE INDEX idx_task_drafts_task_uuid ON task_drafts(task_uuid);

CREATE TABLE settings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE DEFAULT (lower(hex(randomblob(16)))),
  key TEXT NOT NULL UNIQUE,
  value TEXT NOT NULL,
  created_at INTEGER NOT NULL DEFAULT (cast(strftime('%s','now') as integer) * 1000),
  updated_at INTEGER NOT NULL
);

CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  account_type TEXT NOT NULL DEFAULT 'local',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE user_bindings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  user_uuid TEXT NOT NULL,
  provider TEXT NOT NULL,
  open_id TEXT NOT NULL DEFAULT '',
  union_id TEXT NOT NULL DEFAULT '',
  nickname TEXT NOT NULL DEFAULT '',
  avatar_url TEXT NOT NULL DEFAULT '',
  bound_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_user_bindings_provider_open ON user_bindings(provider, open_id);
CREATE INDEX idx_user_bindings_user ON user_bindings(user_uuid);

CREATE TABLE teammates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  nickname TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  account_id TEXT UNIQUE,
  last_used_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  hlc_ms INTEGER NOT NULL DEFAULT 0,
  hlc_counter INTEGER NOT NULL DEFAULT 0,
  hlc_node TEXT NOT NULL DEFAULT '',
  sync_state INTEGER NOT NULL DEFAULT 0,
  sync_change_id TEXT NOT NULL DEFAULT '',
  deleted_at_ms INTEGER
);
CREATE INDEX idx_teammates_last_used_at ON teammates(last_used_at DESC);

CREATE TABLE chat_session (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  title TEXT DEFAULT '',
  share_card TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer')
);

CREATE TABLE chat_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL CHECK (role IN ('user','assistant','system')),
  content TEXT NOT NULL,
  segments TEXT,
  task_refs TEXT,
  metadata TEXT,
  compressed INTEGER NOT NULL DEFAULT 0,
  compressed_summary TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'api',
  actions TEXT NOT NULL DEFAULT '',
  session_id INTEGER REFERENCES chat_session(id),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL DEFAULT (cast(strftime('%s','now') as integer) * 1000)
);
CREATE INDEX idx_chat_history_session ON chat_history(session_id, created_at DESC);
CREATE INDEX idx_chat_history_time ON chat_history(created_at DESC);
CREATE INDEX idx_chat_history_source ON chat_history(source, created_at);

CREATE TABLE emoji_recent (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  emoji TEXT NOT NULL UNIQUE,
  last_used_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer')
);
CREATE INDEX idx_emoji_recent_last_used ON emoji_recent(last_used_at DESC);

CREATE TABLE navigation_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  event_type TEXT NOT NULL CHECK (event_type IN ('page_enter','page_leave','action')),
  route TEXT NOT NULL DEFAULT '',
  page_name TEXT NOT NULL DEFAULT '',
  action TEXT NOT NULL DEFAULT '',
  extra TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_navlog_created ON navigation_logs(created_at);

CREATE TABLE rpc_call_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  module TEXT NOT NULL,
  method TEXT NOT NULL,
  duration_ms INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_rpc_call_log_window ON rpc_call_log(created_at, module, method);

CREATE TABLE ai_request_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  scene TEXT NOT NULL,
  model TEXT NOT NULL,
  status TEXT NOT NULL,
  duration_ms INTEGER NOT NULL,
  started_at INTEGER NOT NULL,
  error TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer')
);
CREATE INDEX idx_ai_request_logs_created_at ON ai_request_logs(created_at DESC);

CREATE TABLE ai_call_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  model TEXT NOT NULL,
  scene TEXT NOT NULL,
  success INTEGER NOT NULL,
  prompt_tokens INTEGER NOT NULL DEFAULT 0,
  completion_tokens INTEGER NOT NULL DEFAULT 0,
  estimated INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_ai_call_log_created_at ON ai_call_log(created_at DESC);

CREATE TABLE balance_snapshots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  provider TEXT NOT NULL,
  currency TEXT NOT NULL DEFAULT 'CNY',
  total_balance TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer')
);
CREATE INDEX idx_balance_snapshots_created_at ON balance_snapshots(created_at DESC);

CREATE TABLE cos_upload_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  source TEXT NOT NULL,
  size_bytes INTEGER,
  duration_ms INTEGER NOT NULL,
  status TEXT NOT NULL,
  error TEXT,
  object_key TEXT,
  trace_id TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_cos_upload_logs_created_at ON cos_upload_logs(created_at);

CREATE TABLE content_fence_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  direction TEXT NOT NULL,
  scene TEXT NOT NULL,
  rule_id TEXT NOT NULL,
  word TEXT NOT NULL,
  category TEXT NOT NULL,
  severity TEXT NOT NULL,
  wordlist_version TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER CHECK (deleted_at IS NULL OR typeof(deleted_at) = 'integer')
);
CREATE INDEX idx_content_fence_logs_created_at ON content_fence_logs(created_at DESC);

CREATE TABLE restore_op (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  op_uuid TEXT NOT NULL UNIQUE,
  origin TEXT NOT NULL DEFAULT 'restore',
  started_ms INTEGER NOT NULL,
  finished_ms INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'applying',
  snapshot_path TEXT NOT NULL DEFAULT '',
  pre_pull_seq INTEGER NOT NULL DEFAULT 0,
  pushed_ms INTEGER NOT NULL DEFAULT 0,
  rolled_back_ms INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT (cast(strftime('%s','now') as integer) * 1000),
  updated_at INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE restore_op_row (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE DEFAULT (lower(hex(randomblob(16)))),
  op_uuid TEXT NOT NULL,
  table_name TEXT NOT NULL,
  row_key TEXT NOT NULL,
  action TEXT NOT NULL,
  before_json TEXT NOT NULL DEFAULT '',
  after_json TEXT NOT NULL DEFAULT '',
  rolled_back_ms INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT (cast(strftime('%s','now') as integer) * 1000),
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_restore_op_row_key ON restore_op_row(op_uuid, table_name, row_key);

INSERT OR IGNORE INTO settings (key, value, updated_at) VALUES ('archive_include_in_list', '0', 0);

PRAGMA foreign_keys = ON;)sql";

constexpr std::string_view kV70 = R"sql(CREATE TABLE IF NOT EXISTS msg_box (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  owner_uuid TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL DEFAULT 0,
  read_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_msg_box_created_at ON msg_box(created_at);
CREATE INDEX IF NOT EXISTS idx_msg_box_owner_created ON msg_box(owner_uuid, created_at);
CREATE INDEX IF NOT EXISTS idx_msg_box_unread ON msg_box(owner_uuid) WHERE read_at IS NULL;)sql";


// Indexes for the everyday reads and the ancestry of every tree row. The
// live rows newest first and most recently changed first: deleted_at leads
// so that "deleted_at IS NULL" (which the planner, without statistics, takes
// for a selective test on idx_tasks_deleted_at) is served by the same index
// as the order. Then the sync stamps, pending rows, teammate workload,
// numbers without their root, a root's cloud numbers and its number
// consumers. The ancestry holds one row per ancestor at each distance (the
// row itself at 0), kept by triggers in the transaction of every tree write.
constexpr std::string_view kV73 = R"sql(CREATE INDEX IF NOT EXISTS idx_tasks_live_created ON tasks(deleted_at, created_at);
CREATE INDEX IF NOT EXISTS idx_tasks_live_updated ON tasks(deleted_at, updated_at);
CREATE INDEX IF NOT EXISTS idx_tasks_hlc ON tasks(hlc_ms, hlc_counter);
CREATE INDEX IF NOT EXISTS idx_tasks_sync_state ON tasks(sync_state);
CREATE INDEX IF NOT EXISTS idx_tasks_workload ON tasks(assignee_uuid, deleted_at, is_archive, points_centi);
CREATE INDEX IF NOT EXISTS idx_task_tree_display_id ON task_tree(display_id);
CREATE INDEX IF NOT EXISTS idx_task_tree_root_cloud_display ON task_tree(root_task_uuid, did_offline, display_id);
CREATE INDEX IF NOT EXISTS idx_task_tree_number_consumers ON task_tree(root_task_uuid, depth)
  WHERE display_id IS NULL OR did_offline = 1;
CREATE TABLE IF NOT EXISTS task_ancestry (
  ancestor_uuid TEXT NOT NULL,
  task_uuid TEXT NOT NULL,
  distance INTEGER NOT NULL,
  PRIMARY KEY (ancestor_uuid, task_uuid)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_task_ancestry_task ON task_ancestry(task_uuid, distance);
DROP TRIGGER IF EXISTS trg_task_ancestry_insert;
DROP TRIGGER IF EXISTS trg_task_ancestry_move;
DROP TRIGGER IF EXISTS trg_task_ancestry_delete;
CREATE TRIGGER trg_task_ancestry_insert AFTER INSERT ON task_tree BEGIN
  DELETE FROM task_ancestry
   WHERE task_uuid IN (SELECT task_uuid FROM task_ancestry WHERE ancestor_uuid = NEW.task_uuid)
     AND ancestor_uuid IN (SELECT ancestor_uuid FROM task_ancestry WHERE task_uuid = NEW.task_uuid AND distance > 0);
  INSERT OR IGNORE INTO task_ancestry (ancestor_uuid, task_uuid, distance) VALUES (NEW.task_uuid, NEW.task_uuid, 0);
  INSERT OR IGNORE INTO task_ancestry (ancestor_uuid, task_uuid, distance)
    SELECT NEW.task_uuid, s.task_uuid, s.distance + 1 FROM task_tree ch
      JOIN task_ancestry s ON s.ancestor_uuid = ch.task_uuid
     WHERE ch.parent_task_uuid = NEW.task_uuid AND ch.task_uuid <> NEW.task_uuid;
  INSERT OR IGNORE INTO task_ancestry (ancestor_uuid, task_uuid, distance)
    SELECT a.ancestor_uuid, s.task_uuid, a.distance + s.distance + 1 FROM task_ancestry a
      JOIN task_ancestry s ON s.ancestor_uuid = NEW.task_uuid
     WHERE a.task_uuid = NEW.parent_task_uuid;
END;
CREATE TRIGGER trg_task_ancestry_move AFTER UPDATE OF parent_task_uuid ON task_tree
WHEN OLD.parent_task_uuid IS NOT NEW.parent_task_uuid BEGIN
  DELETE FROM task_ancestry
   WHERE task_uuid IN (SELECT task_uuid FROM task_ancestry WHERE ancestor_uuid = NEW.task_uuid)
     AND ancestor_uuid IN (SELECT ancestor_uuid FROM task_ancestry WHERE task_uuid = NEW.task_uuid AND distance > 0);
  INSERT OR IGNORE INTO task_ancestry (ancestor_uuid, task_uuid, distance)
    SELECT a.ancestor_uuid, s.task_uuid, a.distance + s.distance + 1 FROM task_ancestry a
      JOIN task_ancestry s ON s.ancestor_uuid = NEW.task_uuid
     WHERE a.task_uuid = NEW.parent_task_uuid;
END;
CREATE TRIGGER trg_task_ancestry_delete AFTER DELETE ON task_tree BEGIN
  DELETE FROM task_ancestry
   WHERE task_uuid IN (SELECT task_uuid FROM task_ancestry WHERE ancestor_uuid = OLD.task_uuid)
     AND ancestor_uuid IN (SELECT ancestor_uuid FROM task_ancestry WHERE task_uuid = OLD.task_uuid);
END;
)sql";

// Indexes for the dashboard's date reads: due, start and completion dates
// and the date that makes a task overdue (the due date, else the start date,
// written as the queries write it), each behind deleted_at for the reason of
// version 73. Without statistics the planner serves a plain "deleted_at IS
// NULL" scan from the newest index that leads with deleted_at and visits the
// rows in that index's order; the plain index is made anew last so that such
// a scan keeps reading the table in its own order.
constexpr std::string_view kV74 = R"sql(CREATE INDEX IF NOT EXISTS idx_tasks_live_due ON tasks(deleted_at, due_date);
CREATE INDEX IF NOT EXISTS idx_tasks_live_start ON tasks(deleted_at, start_date);
CREATE INDEX IF NOT EXISTS idx_tasks_live_completed ON tasks(deleted_at, completed_at);
CREATE INDEX IF NOT EXISTS idx_tasks_live_last_date ON tasks(deleted_at, COALESCE(NULLIF(due_date, 0), start_date));
DROP INDEX IF EXISTS idx_tasks_deleted_at;
CREATE INDEX idx_tasks_deleted_at ON tasks(deleted_at);
)sql";

// The free runs of each root's cloud numbers (tree rows with a number from
// 1 up and did_offline 0), kept by triggers in the transaction of every tree
// write, so that the n-th number the cloud has not handed out is found by
// reading a few runs instead of every number of the root. Runs are disjoint
// and may touch: a freed number is a run of its own, so that the triggers stay
// short (every connection parses them). The last run of a root is open-ended
// (its last_id the largest integer); a root without runs holds no cloud
// number.
//
// Taking number N of root R (the row written as "X"): a root's first number
// gives it the whole range first; the run holding N keeps the part above N
// as a run of its own and the part below it, and goes when nothing is left
// below.
constexpr std::string_view kTakeNumber = R"sql(  INSERT INTO task_number_gaps (root_task_uuid, first_id, last_id)
    SELECT X.root_task_uuid, 1, 9223372036854775807
     WHERE NOT EXISTS (SELECT 1 FROM task_number_gaps WHERE root_task_uuid = X.root_task_uuid);
  INSERT INTO task_number_gaps (root_task_uuid, first_id, last_id)
    SELECT root_task_uuid, X.display_id + 1, last_id FROM task_number_gaps
     WHERE root_task_uuid = X.root_task_uuid AND last_id > X.display_id
       AND first_id = (SELECT MAX(first_id) FROM task_number_gaps
                        WHERE root_task_uuid = X.root_task_uuid AND first_id <= X.display_id);
  UPDATE task_number_gaps SET last_id = X.display_id - 1
   WHERE root_task_uuid = X.root_task_uuid AND first_id < X.display_id AND last_id >= X.display_id
     AND first_id = (SELECT MAX(first_id) FROM task_number_gaps
                      WHERE root_task_uuid = X.root_task_uuid AND first_id <= X.display_id);
  DELETE FROM task_number_gaps WHERE root_task_uuid = X.root_task_uuid AND first_id = X.display_id;
)sql";

// Freeing it: a run of N alone.
constexpr std::string_view kFreeNumber = R"sql(  INSERT OR IGNORE INTO task_number_gaps (root_task_uuid, first_id, last_id)
    SELECT X.root_task_uuid, X.display_id, X.display_id
     WHERE EXISTS (SELECT 1 FROM task_number_gaps WHERE root_task_uuid = X.root_task_uuid);
)sql";

// The row's name in place of "X." in a trigger body.
std::string forRow(std::string_view body, std::string_view row) {
  std::string out;
  for (size_t at = 0;;) {
    const size_t hit = body.find("X.", at);
    if (hit == std::string_view::npos) {
      out += body.substr(at);
      return out;
    }
    out += body.substr(at, hit - at);
    out += row;
    out += '.';
    at = hit + 2;
  }
}

std::string v75() {
  constexpr std::string_view changed =
      "(OLD.root_task_uuid IS NOT NEW.root_task_uuid OR OLD.display_id IS NOT NEW.display_id "
      "OR OLD.did_offline IS NOT NEW.did_offline)";
  std::string s = R"sql(CREATE TABLE IF NOT EXISTS task_number_gaps (
  root_task_uuid TEXT NOT NULL,
  first_id INTEGER NOT NULL,
  last_id INTEGER NOT NULL,
  PRIMARY KEY (root_task_uuid, first_id)
) WITHOUT ROWID;
DROP TRIGGER IF EXISTS trg_task_number_gaps_insert;
DROP TRIGGER IF EXISTS trg_task_number_gaps_delete;
DROP TRIGGER IF EXISTS trg_task_number_gaps_free;
DROP TRIGGER IF EXISTS trg_task_number_gaps_take;
)sql";
  s += "CREATE TRIGGER trg_task_number_gaps_insert AFTER INSERT ON task_tree\n"
       "WHEN NEW.display_id >= 1 AND NEW.did_offline = 0 BEGIN\n" +
       forRow(kTakeNumber, "NEW") + "END;\n";
  s += "CREATE TRIGGER trg_task_number_gaps_delete AFTER DELETE ON task_tree\n"
       "WHEN OLD.display_id >= 1 AND OLD.did_offline = 0 BEGIN\n" +
       forRow(kFreeNumber, "OLD") + "END;\n";
  s += "CREATE TRIGGER trg_task_number_gaps_free AFTER UPDATE OF root_task_uuid, display_id, did_offline ON task_tree\n"
       "WHEN OLD.display_id >= 1 AND OLD.did_offline = 0 AND " + std::string(changed) + " BEGIN\n" +
       forRow(kFreeNumber, "OLD") + "END;\n";
  s += "CREATE TRIGGER trg_task_number_gaps_take AFTER UPDATE OF root_task_uuid, display_id, did_offline ON task_tree\n"
       "WHEN NEW.display_id >= 1 AND NEW.did_offline = 0 AND " + std::string(changed) + " BEGIN\n" +
       forRow(kTakeNumber, "NEW") + "END;\n";
  return s;
}

// The list's newest-first walk reads its filter columns and the task's uuid
// from the index itself (id after created_at keeps the list's tie order), so
// an offset skips index entries without reading table rows. The plain index
// is made anew last for the reason of version 74. The hiders hold every tree
// row whose task is gone or archived, kept by triggers in the transaction of
// every task and tree write, so a list of descendants finds what hides part
// of its scope without reading every ancestor of every task, and a task's
// live children are its tree children less its gone ones, two index counts.
constexpr std::string_view kV76 = R"sql(DROP INDEX IF EXISTS idx_tasks_live_created;
CREATE INDEX idx_tasks_live_created ON tasks(deleted_at, created_at, id, is_archive, status, uuid);
DROP INDEX IF EXISTS idx_tasks_deleted_at;
CREATE INDEX idx_tasks_deleted_at ON tasks(deleted_at);
CREATE TABLE IF NOT EXISTS task_hiders (
  task_uuid TEXT PRIMARY KEY,
  parent_task_uuid TEXT,
  gone INTEGER NOT NULL,
  is_archive INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_task_hiders_gone_children ON task_hiders(parent_task_uuid) WHERE gone = 1;
DROP TRIGGER IF EXISTS trg_task_hiders_task_insert;
DROP TRIGGER IF EXISTS trg_task_hiders_task_update;
DROP TRIGGER IF EXISTS trg_task_hiders_task_delete;
DROP TRIGGER IF EXISTS trg_task_hiders_tree_insert;
DROP TRIGGER IF EXISTS trg_task_hiders_tree_update;
DROP TRIGGER IF EXISTS trg_task_hiders_tree_delete;
)sql";

// The hiders row of the tree row of `uuid` made anew.
std::string hiderOf(std::string_view uuid) {
  const std::string u(uuid);
  return "DELETE FROM task_hiders WHERE task_uuid = " + u +
         ";\n  INSERT OR REPLACE INTO task_hiders (task_uuid, parent_task_uuid, gone, is_archive)\n    SELECT "
         "tt.task_uuid, tt.parent_task_uuid, t.uuid IS NULL OR t.deleted_at IS NOT NULL, COALESCE(t.is_archive, 0)\n"
         "      FROM task_tree tt LEFT JOIN tasks t ON t.uuid = tt.task_uuid\n     WHERE tt.task_uuid = " +
         u + " AND (t.uuid IS NULL OR t.deleted_at IS NOT NULL OR t.is_archive <> 0);\n";
}

// Version 76's text: the indexes, then the hiders' table, its triggers and
// its rows.
const std::string& v76Text() {
  static const std::string& text = *new std::string([] {
    std::string out(kV76);
    out +=
        "CREATE TRIGGER trg_task_hiders_task_insert AFTER INSERT ON tasks BEGIN\n  " + hiderOf("NEW.uuid") + "END;\n";
    out +=
        "CREATE TRIGGER trg_task_hiders_task_update AFTER UPDATE OF uuid, deleted_at, is_archive ON tasks BEGIN\n  " +
        hiderOf("OLD.uuid") + "  " + hiderOf("NEW.uuid") + "END;\n";
    out +=
        "CREATE TRIGGER trg_task_hiders_task_delete AFTER DELETE ON tasks BEGIN\n  " + hiderOf("OLD.uuid") + "END;\n";
    out += "CREATE TRIGGER trg_task_hiders_tree_insert AFTER INSERT ON task_tree BEGIN\n  " + hiderOf("NEW.task_uuid") +
           "END;\n";
    out +=
        "CREATE TRIGGER trg_task_hiders_tree_update AFTER UPDATE OF task_uuid, parent_task_uuid ON task_tree "
        "BEGIN\n  " +
        hiderOf("OLD.task_uuid") + "  " + hiderOf("NEW.task_uuid") + "END;\n";
    out +=
        "CREATE TRIGGER trg_task_hiders_tree_delete AFTER DELETE ON task_tree BEGIN\n  DELETE FROM task_hiders WHERE "
        "task_uuid = OLD.task_uuid;\nEND;\n";
    out += kHidersRebuild;
    return out;
  }());
  return text;
}

// A text search's newest-first walk: the index holds the searched text (title
// and description in one value) behind the walk's columns, so the scan tests
// a row's text without reading its table row; the search names it, as the
// planner has no way to know it beats the plain walk. The plain walk's index
// and the plain index are made anew after it, so that the planner keeps
// taking them for reads without a search.
constexpr std::string_view kV77 = R"sql(CREATE INDEX IF NOT EXISTS idx_tasks_live_text ON tasks(deleted_at, created_at, id, is_archive, status, uuid,
  (COALESCE(title, '') || ' ' || COALESCE(description, '')));
DROP INDEX IF EXISTS idx_tasks_live_created;
CREATE INDEX idx_tasks_live_created ON tasks(deleted_at, created_at, id, is_archive, status, uuid);
DROP INDEX IF EXISTS idx_tasks_deleted_at;
CREATE INDEX idx_tasks_deleted_at ON tasks(deleted_at);
)sql";

// A parent's children in sibling order straight from the index, so that the
// first few of a parent with many children are read without sorting them all.
constexpr std::string_view kV78 =
    "CREATE INDEX IF NOT EXISTS idx_task_tree_parent_sort ON task_tree(parent_task_uuid, sort_order);";

// A list of every level in one of its sort orders, walked in that order: the
// live tasks, starred first, by the key (ties by row id, NULL or 0 dates
// after the dated ones), one index per key and direction, so that a page
// reads its own rows and the rows before it instead of sorting every task.
// The expressions are the list's own order terms.
constexpr std::string_view kV79 = R"sql(CREATE INDEX IF NOT EXISTS idx_tasks_order_due_asc ON tasks(star DESC,
  (CASE WHEN due_date IS NULL OR due_date = 0 THEN 1 ELSE 0 END), due_date) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_due_desc ON tasks(star DESC,
  (CASE WHEN due_date IS NULL OR due_date = 0 THEN 1 ELSE 0 END), due_date DESC) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_start_asc ON tasks(star DESC,
  (CASE WHEN start_date IS NULL OR start_date = 0 THEN 1 ELSE 0 END), start_date) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_start_desc ON tasks(star DESC,
  (CASE WHEN start_date IS NULL OR start_date = 0 THEN 1 ELSE 0 END), start_date DESC) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_points_asc ON tasks(star DESC, points_centi) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_points_desc ON tasks(star DESC, points_centi DESC) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_status_asc ON tasks(star DESC, status) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_status_desc ON tasks(star DESC, status DESC) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_created_asc ON tasks(star DESC, created_at) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_created_desc ON tasks(star DESC, created_at DESC) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_updated_asc ON tasks(star DESC, updated_at) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_order_updated_desc ON tasks(star DESC, updated_at DESC) WHERE deleted_at IS NULL;
)sql";

// What a parent's roll-up reads of each child, kept beside the parent's other
// children (the key begins with the parent) by triggers in the transaction of
// every task and tree write: one row per tree row with a parent whose task is
// live, with the child's own figures and whether any tree row lies below it.
// A parent of hundreds of children then reads a few pages of this table, not
// a tree row and a task row in pages of their own for each child.
constexpr std::string_view kV80 = R"sql(CREATE TABLE IF NOT EXISTS task_rollup_children (
  parent_task_uuid TEXT NOT NULL,
  task_uuid TEXT NOT NULL,
  status INTEGER,
  points_centi INTEGER,
  start_date INTEGER,
  due_date INTEGER,
  progress REAL,
  has_rows INTEGER NOT NULL,
  PRIMARY KEY (parent_task_uuid, task_uuid)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_task_rollup_children_task ON task_rollup_children(task_uuid);
DROP TRIGGER IF EXISTS trg_task_rollup_task_insert;
DROP TRIGGER IF EXISTS trg_task_rollup_task_update;
DROP TRIGGER IF EXISTS trg_task_rollup_task_uuid;
DROP TRIGGER IF EXISTS trg_task_rollup_task_delete;
DROP TRIGGER IF EXISTS trg_task_rollup_tree_insert;
DROP TRIGGER IF EXISTS trg_task_rollup_tree_update;
DROP TRIGGER IF EXISTS trg_task_rollup_tree_delete;
)sql";

// Indexes that another index of the same table already is, or begins with
// for every read of it: the task uuid's and the tag name's next to their
// UNIQUE constraints' own, the assignee's ahead of the workload index, and a
// change log's task, which every read names with its entity type ahead of
// the entity index. Every task write kept an entry in each, a page each.
constexpr std::string_view kV81 = R"sql(DROP INDEX IF EXISTS idx_tasks_uuid;
DROP INDEX IF EXISTS idx_tasks_assignee_uuid;
DROP INDEX IF EXISTS idx_tags_name;
DROP INDEX IF EXISTS idx_task_change_logs_task_uuid;
)sql";

// Each clock's seed reads the newest stamp of the tables it names, one seek
// in an index of each on (hlc_ms, hlc_counter) instead of a scan of every
// comment, edge, tag or teammate on every write. Of the edges only those of
// other entities than tasks seed a clock, and only they are indexed.
constexpr std::string_view kV82 =
    R"sql(CREATE INDEX IF NOT EXISTS idx_task_dep_hlc ON task_dependencies(hlc_ms, hlc_counter);
CREATE INDEX IF NOT EXISTS idx_task_comments_hlc ON task_comments(hlc_ms, hlc_counter);
CREATE INDEX IF NOT EXISTS idx_tags_hlc ON tags(hlc_ms, hlc_counter);
CREATE INDEX IF NOT EXISTS idx_tag_tombstones_hlc ON tag_tombstones(hlc_ms, hlc_counter);
CREATE INDEX IF NOT EXISTS idx_teammates_hlc ON teammates(hlc_ms, hlc_counter);
CREATE INDEX IF NOT EXISTS idx_entity_tags_hlc ON entity_tags(hlc_ms, hlc_counter, entity_type)
  WHERE entity_type <> 'task';
)sql";

// The roll-up row of the tree row of `uuid` made anew.
std::string rollupRowOf(std::string_view uuid) {
  const std::string u(uuid);
  return "DELETE FROM task_rollup_children WHERE task_uuid = " + u +
         ";\n  INSERT OR REPLACE INTO task_rollup_children (parent_task_uuid, task_uuid, status, points_centi, "
         "start_date, due_date, progress, has_rows)\n    SELECT tt.parent_task_uuid, tt.task_uuid, t.status, "
         "t.points_centi, t.start_date, t.due_date, t.progress,\n           EXISTS (SELECT 1 FROM task_tree g WHERE "
         "g.parent_task_uuid = tt.task_uuid)\n      FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid\n     "
         "WHERE tt.task_uuid = " +
         u + " AND tt.parent_task_uuid IS NOT NULL AND t.deleted_at IS NULL;\n";
}

// Whether tree rows lie below `uuid`, on its roll-up row.
std::string rollupHasRowsOf(std::string_view uuid) {
  const std::string u(uuid);
  return "UPDATE task_rollup_children SET has_rows = EXISTS (SELECT 1 FROM task_tree g WHERE g.parent_task_uuid = " +
         u + ") WHERE task_uuid = " + u + ";\n";
}

// Version 80's text: the roll-up rows' table, its triggers and its rows.
const std::string& v80Text() {
  static const std::string& text = *new std::string([] {
    std::string out(kV80);
    out += "CREATE TRIGGER trg_task_rollup_task_insert AFTER INSERT ON tasks BEGIN\n  " + rollupRowOf("NEW.uuid") +
           "END;\n";
    out +=
        "CREATE TRIGGER trg_task_rollup_task_update AFTER UPDATE OF status, points_centi, start_date, due_date, "
        "progress, deleted_at ON tasks WHEN OLD.uuid IS NEW.uuid BEGIN\n  " +
        rollupRowOf("NEW.uuid") + "END;\n";
    out +=
        "CREATE TRIGGER trg_task_rollup_task_uuid AFTER UPDATE OF uuid ON tasks WHEN OLD.uuid IS NOT NEW.uuid "
        "BEGIN\n  " +
        rollupRowOf("OLD.uuid") + "  " + rollupRowOf("NEW.uuid") + "END;\n";
    out +=
        "CREATE TRIGGER trg_task_rollup_task_delete AFTER DELETE ON tasks BEGIN\n  DELETE FROM task_rollup_children "
        "WHERE task_uuid = OLD.uuid;\nEND;\n";
    out += "CREATE TRIGGER trg_task_rollup_tree_insert AFTER INSERT ON task_tree BEGIN\n  " +
           rollupRowOf("NEW.task_uuid") + "  " + rollupHasRowsOf("NEW.parent_task_uuid") + "END;\n";
    out +=
        "CREATE TRIGGER trg_task_rollup_tree_update AFTER UPDATE OF task_uuid, parent_task_uuid ON task_tree WHEN "
        "OLD.task_uuid IS NOT NEW.task_uuid OR OLD.parent_task_uuid IS NOT NEW.parent_task_uuid BEGIN\n  " +
        rollupRowOf("OLD.task_uuid") + "  " + rollupRowOf("NEW.task_uuid") + "  " +
        rollupHasRowsOf("OLD.parent_task_uuid") + "  " + rollupHasRowsOf("NEW.parent_task_uuid") + "END;\n";
    out +=
        "CREATE TRIGGER trg_task_rollup_tree_delete AFTER DELETE ON task_tree BEGIN\n  DELETE FROM "
        "task_rollup_children WHERE task_uuid = OLD.task_uuid;\n  " +
        rollupHasRowsOf("OLD.parent_task_uuid") + "END;\n";
    out += kRollupChildrenRebuild;
    return out;
  }());
  return text;
}

}  // namespace

// Every tree row whose task is gone (no row, or deleted) or archived: what
// hides the tasks below it from a list of descendants.
const std::string_view kHidersRebuild = R"sql(DELETE FROM task_hiders;
INSERT OR REPLACE INTO task_hiders (task_uuid, parent_task_uuid, gone, is_archive)
  SELECT tt.task_uuid, tt.parent_task_uuid, t.uuid IS NULL OR t.deleted_at IS NOT NULL, COALESCE(t.is_archive, 0)
    FROM task_tree tt LEFT JOIN tasks t ON t.uuid = tt.task_uuid
   WHERE t.uuid IS NULL OR t.deleted_at IS NOT NULL OR t.is_archive <> 0;
)sql";

// Every roll-up row from the tree and task rows.
const std::string_view kRollupChildrenRebuild = R"sql(DELETE FROM task_rollup_children;
INSERT OR REPLACE INTO task_rollup_children (parent_task_uuid, task_uuid, status, points_centi, start_date, due_date,
                                             progress, has_rows)
  SELECT tt.parent_task_uuid, tt.task_uuid, t.status, t.points_centi, t.start_date, t.due_date, t.progress,
         EXISTS (SELECT 1 FROM task_tree g WHERE g.parent_task_uuid = tt.task_uuid)
    FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid
   WHERE tt.parent_task_uuid IS NOT NULL AND t.deleted_at IS NULL;
)sql";

// From the tree rows alone: each row's chain of parents that have tree rows,
// cut at 64 steps so a damaged tree with a cycle still ends.
const std::string_view kAncestryRebuild = R"sql(DELETE FROM task_ancestry;
INSERT OR IGNORE INTO task_ancestry (ancestor_uuid, task_uuid, distance)
WITH RECURSIVE up(task_uuid, ancestor_uuid, distance) AS (
  SELECT task_uuid, task_uuid, 0 FROM task_tree
  UNION ALL
  SELECT up.task_uuid, a.task_uuid, up.distance + 1 FROM up
    JOIN task_tree c ON c.task_uuid = up.ancestor_uuid
    JOIN task_tree a ON a.task_uuid = c.parent_task_uuid
   WHERE up.distance < 64)
SELECT ancestor_uuid, task_uuid, MIN(distance) FROM up GROUP BY ancestor_uuid, task_uuid;)sql";

// From the tree rows alone: for each cloud number the run between it and the
// one before it (from 1 for the first), and the open run after the last.
const std::string_view kNumberGapsRebuild = R"sql(DELETE FROM task_number_gaps;
INSERT INTO task_number_gaps (root_task_uuid, first_id, last_id)
SELECT root_task_uuid, prev + 1, COALESCE(n - 1, 9223372036854775807) FROM (
  SELECT root_task_uuid, display_id AS n,
         COALESCE(LAG(display_id) OVER (PARTITION BY root_task_uuid ORDER BY display_id), 0) AS prev
    FROM task_tree WHERE display_id >= 1 AND did_offline = 0
  UNION ALL
  SELECT root_task_uuid, NULL, MAX(display_id) FROM task_tree WHERE display_id >= 1 AND did_offline = 0
   GROUP BY root_task_uuid)
 WHERE n IS NULL OR n > prev + 1;)sql";

std::string_view migrationEntry(int version) {
  switch (version) {
    case 1: return kV1;
    case 2: return kV2;
    case 3: return kV3;
    case 4: return kV4;
    case 5: return kV5;
    case 6: return kV6;
    case 7: return kV7;
    case 8: return kV8;
    case 9: return kV9;
    case 10: return kV10;
    case 12: return kV12;
    case 13: return kV13;
    case 16: return kV16;
    case 69: return kV69;
    case 70: return kV70;
    case 73: {
      static const std::string& text = *new std::string(std::string(kV73) + std::string(kAncestryRebuild));
      return text;
    }
    case 74: return kV74;
    case 75: {
      static const std::string& text = *new std::string(v75() + std::string(kNumberGapsRebuild));
      return text;
    }
    case 76: return v76Text();
    case 77: return kV77;
    case 78: return kV78;
    case 79: return kV79;
    case 80: return v80Text();
    case 81: return kV81;
    case 82: return kV82;
    default: return kPlaceholderEntry;
  }
}

const std::array<std::string_view, 4> kV71Statements = {
    "ALTER TABLE task_change_logs ADD COLUMN entity_type TEXT NOT NULL DEFAULT 'task'",
    "ALTER TABLE task_comments    ADD COLUMN entity_type TEXT NOT NULL DEFAULT 'task'",
    "CREATE INDEX IF NOT EXISTS idx_task_change_logs_entity ON task_change_logs(entity_type, task_uuid, created_at "
    "DESC)",
    "CREATE INDEX IF NOT EXISTS idx_task_comments_entity ON task_comments(entity_type, task_uuid, created_at DESC)",
};

const std::array<std::string_view, 3> kV72Statements = {
    R"sql(CREATE TABLE entity_tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_type TEXT NOT NULL,
  entity_uuid TEXT NOT NULL,
  tag_uuid TEXT NOT NULL,
  deleted_at INTEGER,
  hlc_ms INTEGER NOT NULL,
  hlc_counter INTEGER NOT NULL DEFAULT 0,
  hlc_node TEXT NOT NULL DEFAULT '',
  sync_state INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
))sql",
    "CREATE UNIQUE INDEX idx_entity_tags_key ON entity_tags(entity_type, entity_uuid, tag_uuid)",
    "CREATE INDEX idx_entity_tags_tag ON entity_tags(tag_uuid)",
};

}  // namespace vostrel::sqlite
