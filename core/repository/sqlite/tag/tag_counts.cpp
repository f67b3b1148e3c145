// Tag counts kept in step by the file itself.
//
// A tag's `task_count` is the number of live tasks on a live task edge. Counting
// that again for every tag a write touched costs a pass over every edge of the
// tag, thousands in a large library, so triggers in the file add and take one
// as edges, tasks and tag rows change, whoever writes them. The open makes the
// triggers together with a full recount, in one transaction, whenever any of
// them is missing or different (a new file, an older build's file, a table
// rebuilt); while they all stand, a refresh has nothing left to count. Where
// they cannot be made (a read-only file) the refresh counts as before.
//
// The sums rely on one edge row per task and tag (the unique edge key) and one
// task row per uuid; the open makes the triggers only when the edge key is there.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/repository/sqlite/db/probes.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

struct CountTrigger {
  std::string_view name;
  std::string sql;
};

std::string liveTask(std::string_view uuid) {
  return "EXISTS (SELECT 1 FROM tasks WHERE uuid = " + std::string(uuid) + " AND deleted_at IS NULL)";
}

// One more (or one less) for each tag on a live edge of the task.
std::string stepTagsOfTask(std::string_view uuid, std::string_view step) {
  return "UPDATE tags SET task_count = task_count " + std::string(step) +
         " 1 WHERE uuid IN (SELECT tag_uuid FROM entity_tags WHERE entity_type = 'task' AND entity_uuid = " +
         std::string(uuid) + " AND deleted_at IS NULL);\n";
}

// The edge row's share: one when it is a live task edge of a live task.
std::string stepTagOfEdge(std::string_view row, std::string_view step) {
  const std::string r(row);
  return "UPDATE tags SET task_count = task_count " + std::string(step) + " 1 WHERE uuid = " + r + ".tag_uuid AND " +
         r + ".entity_type = 'task' AND " + r + ".deleted_at IS NULL AND " + liveTask(r + ".entity_uuid") + ";\n";
}

std::string recountTag(std::string_view row) {
  const std::string r(row);
  return "UPDATE tags SET task_count = (SELECT COUNT(*) FROM entity_tags et JOIN tasks t ON t.uuid = et.entity_uuid "
         "WHERE et.tag_uuid = " +
         r +
         ".uuid AND et.entity_type = 'task' AND et.deleted_at IS NULL AND t.deleted_at IS NULL) WHERE rowid = " + r +
         ".rowid;\n";
}

const std::vector<CountTrigger>& countTriggers() {
  static const std::vector<CountTrigger>& triggers = *new std::vector<CountTrigger>{
      {"trg_tag_counts_edge_insert",
       "CREATE TRIGGER trg_tag_counts_edge_insert AFTER INSERT ON entity_tags WHEN NEW.entity_type = 'task' AND "
       "NEW.deleted_at IS NULL BEGIN\n" +
           stepTagOfEdge("NEW", "+") + "END"},
      {"trg_tag_counts_edge_delete",
       "CREATE TRIGGER trg_tag_counts_edge_delete AFTER DELETE ON entity_tags WHEN OLD.entity_type = 'task' AND "
       "OLD.deleted_at IS NULL BEGIN\n" +
           stepTagOfEdge("OLD", "-") + "END"},
      {"trg_tag_counts_edge_update",
       "CREATE TRIGGER trg_tag_counts_edge_update AFTER UPDATE OF entity_type, entity_uuid, tag_uuid, deleted_at ON "
       "entity_tags WHEN OLD.entity_type IS NOT NEW.entity_type OR OLD.entity_uuid IS NOT NEW.entity_uuid OR "
       "OLD.tag_uuid IS NOT NEW.tag_uuid OR (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL) BEGIN\n" +
           stepTagOfEdge("OLD", "-") + stepTagOfEdge("NEW", "+") + "END"},
      // Edges may come before their task (a sync page, a restore).
      {"trg_tag_counts_task_insert",
       "CREATE TRIGGER trg_tag_counts_task_insert AFTER INSERT ON tasks WHEN NEW.deleted_at IS NULL BEGIN\n" +
           stepTagsOfTask("NEW.uuid", "+") + "END"},
      {"trg_tag_counts_task_delete",
       "CREATE TRIGGER trg_tag_counts_task_delete AFTER DELETE ON tasks WHEN OLD.deleted_at IS NULL BEGIN\n" +
           stepTagsOfTask("OLD.uuid", "-") + "END"},
      {"trg_tag_counts_task_update",
       "CREATE TRIGGER trg_tag_counts_task_update AFTER UPDATE OF uuid, deleted_at ON tasks WHEN OLD.uuid IS NOT "
       "NEW.uuid OR (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL) BEGIN\n"
       "UPDATE tags SET task_count = task_count - 1 WHERE OLD.deleted_at IS NULL AND uuid IN (SELECT tag_uuid FROM "
       "entity_tags WHERE entity_type = 'task' AND entity_uuid = OLD.uuid AND deleted_at IS NULL);\n"
       "UPDATE tags SET task_count = task_count + 1 WHERE NEW.deleted_at IS NULL AND uuid IN (SELECT tag_uuid FROM "
       "entity_tags WHERE entity_type = 'task' AND entity_uuid = NEW.uuid AND deleted_at IS NULL);\nEND"},
      // A tag row may come after edges that name it, and whatever count its
      // writer gave it is replaced by the real one.
      {"trg_tag_counts_tag_insert",
       "CREATE TRIGGER trg_tag_counts_tag_insert AFTER INSERT ON tags BEGIN\n" + recountTag("NEW") + "END"},
      {"trg_tag_counts_tag_update",
       "CREATE TRIGGER trg_tag_counts_tag_update AFTER UPDATE OF uuid ON tags WHEN OLD.uuid IS NOT NEW.uuid BEGIN\n" +
           recountTag("NEW") + "END"},
  };
  return triggers;
}

constexpr std::string_view kEdgeKey =
    "CREATE UNIQUE INDEX idx_entity_tags_key ON entity_tags(entity_type, entity_uuid, tag_uuid)";

base::Result<std::map<std::string, std::string, std::less<>>> countTriggersFound(const base::Ctx& ctx, Executor& db) {
  std::map<std::string, std::string, std::less<>> found;
  auto st = db.each(ctx,
                    "SELECT name, COALESCE(sql, '') FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                    "'trg\\_tag\\_counts\\_%' ESCAPE '\\'",
                    {}, [&](const Row& r) -> base::Status {
                      found[r.text(0)] = r.text(1);
                      return {};
                    });
  if (!st) return base::Fail(st.error());
  return found;
}

}  // namespace

base::Result<bool> tagCountsKept(const base::Ctx& ctx, Executor& db) {
  auto found = countTriggersFound(ctx, db);
  if (!found) return base::Fail(found.error());
  if (found->size() != countTriggers().size()) return false;
  for (const auto& t : countTriggers()) {
    auto it = found->find(t.name);
    if (it == found->end() || it->second != t.sql) return false;
  }
  return true;
}

base::Status keepTagCounts(const base::Ctx& ctx, Db& db) {
  if (!hasEntityTagsTable(db)) return {};
  auto kept = tagCountsKept(ctx, db);
  if (!kept) return base::Fail(kept.error());
  if (*kept) return {};
  // A file still to be migrated is left as it is until its backup is made; the migration makes them.
  auto version = db.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!version || *version < kSchemaVersion) return {};
  auto key = db.scalar<std::string>(ctx, "SELECT COALESCE(sql, '') FROM sqlite_master WHERE name = ?",
                                    {std::string("idx_entity_tags_key")});
  if (!key || *key != kEdgeKey) return {};  // refreshes go on counting
  int64_t changed = 0;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    auto found = countTriggersFound(ctx, tx);
    if (!found) return base::Fail(found.error());
    for (const auto& [name, sql] : *found)
      if (auto r = tx.exec(ctx, "DROP TRIGGER IF EXISTS \"" + name + "\""); !r) return base::Fail(r.error());
    for (const auto& t : countTriggers())
      if (auto r = tx.exec(ctx, t.sql); !r) return base::Fail(r.error());
    auto n = recomputeAllTagCounts(ctx, tx);
    if (!n) return base::Fail(n.error());
    changed = *n;
    return {};
  });
  if (!st) return st;
  if (changed > 0) tclog::WithContext(ctx).Warn("tag counts recounted", "tags", changed);
  return {};
}

}  // namespace vostrel::sqlite
