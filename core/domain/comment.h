// What hangs off a task besides its tree row: comments (`TaskComment`), the
// change log (`TaskChangeLog` of `ChangeEntry` values with rich-text
// `Segment`s) and the unsaved description draft (`TaskDraft`). Comments and
// change logs also serve tags and teammates (`EntityType`).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/unixtime.h"
#include "core/model/base.h"
#include "core/model/json.h"
#include "core/model/table.h"

namespace vostrel::domain {

inline constexpr std::string_view kEntityTask = "task";

// A piece of rich text. "type" is always written ("text", "task_ref",
// "member_ref"); every other key is left out when empty.
struct Segment {
  std::string Type;
  std::string Text;
  std::string TaskUUID;
  std::string Title;
  int64_t DisplayId = 0;
  std::string FileName;
  std::string FilePath;
  std::string FileContent;
  std::string MimeType;
  std::string MemberUUID;
  std::string Name;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// One changed field: display texts before and after, with segments for values
// that hold task or member references.
struct ChangeEntry {
  std::string Field;
  std::string Old;
  std::string New;
  std::vector<Segment> OldSegments;  // omit
  std::vector<Segment> NewSegments;  // omit
  friend bool operator==(const ChangeEntry&, const ChangeEntry&) = default;
};

struct TaskComment {
  std::string ID;          // column `uuid`, the record's key; JSON "id"
  std::string EntityType;  // default "task"
  std::string TaskUUID;    // the commented entity
  std::string Content;
  int64_t EditCount = 0;
  int64_t Deleted = 0;  // not stored: 1 when DeletedAt is set (after every read)
  NullUnixTime DeletedAt;
  int64_t CreatedAt = 0;  // Unix ms
  int64_t UpdatedAt = 0;
};

struct TaskChangeLog {
  std::string ID;                    // column `uuid`, a nano id; JSON "id"
  std::string EntityType;            // default "task"
  std::string TaskUUID;              // the changed entity
  std::vector<ChangeEntry> Changes;  // stored as JSON text
  std::string Source;                // default "manual"
  std::string Operator;              // omit
  std::string Platform;              // omit
  int64_t CreatedAt = 0;
  int64_t PushedAt = 0;  // column `pushed_at_ms`, never in JSON: 0 pending, -1 never, >0 pushed
};

inline constexpr int64_t kChangeLogNeverPush = -1;

// JSON keys in lower camel case: "uuid", "taskUUID", "description",
// "createdAt", "updatedAt"; the row id is never written.
struct TaskDraft : model::SoftDelete {
  int64_t ID = 0;
  std::string UUID;
  std::string TaskUUID;  // unique: one draft per task
  std::string Description;
  int64_t CreatedAt = 0;
  int64_t UpdatedAt = 0;
};

// A new entry with a fresh nano id, the entity type ("task" when empty), the
// process's change-log platform and CreatedAt now; not stored.
[[nodiscard]] TaskChangeLog NewEntityChangeLog(const base::Ctx& ctx, std::string_view entityType,
                                               std::string entityUUID, std::vector<ChangeEntry> changes,
                                               std::string source, std::string op);
// A new comment, created and updated now; its uuid is given by the repository.
[[nodiscard]] TaskComment NewEntityComment(const base::Ctx& ctx, std::string_view entityType, std::string entityUUID,
                                           std::string content);

void to_json(model::OJson& j, const Segment& v);
void from_json(const model::Json& j, Segment& v);
void to_json(model::OJson& j, const ChangeEntry& v);
void from_json(const model::Json& j, ChangeEntry& v);
void to_json(model::OJson& j, const TaskComment& v);
void from_json(const model::Json& j, TaskComment& v);
void to_json(model::OJson& j, const TaskChangeLog& v);
void from_json(const model::Json& j, TaskChangeLog& v);
void to_json(model::OJson& j, const TaskDraft& v);
void from_json(const model::Json& j, TaskDraft& v);

}  // namespace vostrel::domain

namespace vostrel::model {
// BeforeSave: an empty entity type becomes "task"; Deleted 1 without a
// deletion time takes the current time. AfterFind: Deleted from DeletedAt.
template <>
struct Table<domain::TaskComment> {
  static constexpr std::string_view kName = "task_comments";
  static std::span<const Column<domain::TaskComment>> Columns();
  static void BeforeSave(const base::Ctx& ctx, domain::TaskComment& c, int64_t nowMs);
  static void AfterFind(const base::Ctx& ctx, domain::TaskComment& c);
};
// BeforeSave: an empty entity type becomes "task".
template <>
struct Table<domain::TaskChangeLog> {
  static constexpr std::string_view kName = "task_change_logs";
  static std::span<const Column<domain::TaskChangeLog>> Columns();
  static void BeforeSave(const base::Ctx& ctx, domain::TaskChangeLog& c, int64_t nowMs);
};
template <>
struct Table<domain::TaskDraft> {
  static constexpr std::string_view kName = "task_drafts";
  static std::span<const Column<domain::TaskDraft>> Columns();
};
}  // namespace vostrel::model
