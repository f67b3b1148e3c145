/*
 * Builds new change-log entries and comments, and describes how they, their segments and the task
 * drafts are written as JSON and as rows. An empty entity type is turned into "task" both by the
 * builders and by the BeforeSave hooks, so records assembled elsewhere get it too. A comment's
 * deletion is stored only as a time; the hooks translate between that time and the Deleted flag.
 */
#include "core/domain/comment.h"

#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/model/jsonform.h"

namespace vostrel::domain {

// The texts and the change list are taken by value and moved into the entry, so a caller that
// passes temporaries or moves its own values avoids copies.
TaskChangeLog NewEntityChangeLog(const base::Ctx& ctx, std::string_view entityType, std::string entityUUID,
                                 std::vector<ChangeEntry> changes, std::string source, std::string op) {
  TaskChangeLog log;
  // The id is the row's primary key, so it has to exist before the entry is saved. MustNewNanoID
  // throws when no random bytes can be had, and then no entry is returned.
  log.ID = MustNewNanoID(ctx);
  log.EntityType = entityType.empty() ? std::string(kEntityTask) : std::string(entityType);
  log.TaskUUID = std::move(entityUUID);
  log.Changes = std::move(changes);
  log.Source = std::move(source);
  log.Operator = std::move(op);
  log.Platform = ChangeLogPlatform();
  log.CreatedAt = NowStorage(ctx);
  // Zero marks the entry as pending. A caller that wants it kept local has to set
  // kChangeLogNeverPush on the returned entry before storing it.
  log.PushedAt = 0;
  return log;
}

// ID stays empty here, unlike in NewEntityChangeLog, so the result cannot serve as a keyed row
// until one is assigned.
TaskComment NewEntityComment(const base::Ctx& ctx, std::string_view entityType, std::string entityUUID,
                             std::string content) {
  TaskComment c;
  c.EntityType = entityType.empty() ? std::string(kEntityTask) : std::string(entityType);
  c.TaskUUID = std::move(entityUUID);
  c.Content = std::move(content);
  // One clock reading fills both times, so a new comment starts with them equal; two readings
  // could differ by a millisecond.
  c.CreatedAt = c.UpdatedAt = NowStorage(ctx);
  return c;
}

constexpr auto kSegmentJson = model::JsonFields<Segment>({
    model::Key<&Segment::Type>("type"),
    model::Omit<&Segment::Text>("text"),
    model::Omit<&Segment::TaskUUID>("task_uuid"),
    model::Omit<&Segment::Title>("title"),
    model::Omit<&Segment::DisplayId>("display_id"),
    model::Omit<&Segment::FileName>("file_name"),
    model::Omit<&Segment::FilePath>("file_path"),
    model::Omit<&Segment::FileContent>("file_content"),
    model::Omit<&Segment::MimeType>("mime_type"),
    model::Omit<&Segment::MemberUUID>("member_uuid"),
    model::Omit<&Segment::Name>("name"),
});
// A plain text segment "hi" becomes {"type":"text","text":"hi"}. Since a DisplayId of 0 is left
// out, a reader cannot tell it from a missing number.
VOSTREL_JSON_FORM(Segment, "domain.Segment", kSegmentJson)

constexpr auto kChangeEntryJson = model::JsonFields<ChangeEntry>({
    model::Key<&ChangeEntry::Field>("field"),
    model::Key<&ChangeEntry::Old>("old"),
    model::Key<&ChangeEntry::New>("new"),
    model::Omit<&ChangeEntry::OldSegments>("old_segments"),
    model::Omit<&ChangeEntry::NewSegments>("new_segments"),
});
// Old and New are written even when empty, so clearing the text "A" still shows as "old":"A" and
// "new":"".
VOSTREL_JSON_FORM(ChangeEntry, "domain.ChangeEntry", kChangeEntryJson)

constexpr auto kTaskCommentJson = model::JsonFields<TaskComment>({
    model::Key<&TaskComment::ID>("id"),
    model::Key<&TaskComment::EntityType>("entity_type"),
    model::Key<&TaskComment::TaskUUID>("task_uuid"),
    model::Key<&TaskComment::Content>("content"),
    model::Key<&TaskComment::EditCount>("edit_count"),
    model::Key<&TaskComment::Deleted>("deleted"),
    model::Key<&TaskComment::DeletedAt>("deleted_at"),
    model::Key<&TaskComment::CreatedAt>("created_at"),
    model::Key<&TaskComment::UpdatedAt>("updated_at"),
});
// Both the flag and the time are exchanged, so parsed input may hold Deleted 1 without a time;
// BeforeSave completes such a comment.
VOSTREL_JSON_FORM(TaskComment, "domain.TaskComment", kTaskCommentJson)

constexpr auto kTaskChangeLogJson = model::JsonFields<TaskChangeLog>({
    model::Key<&TaskChangeLog::ID>("id"),
    model::Key<&TaskChangeLog::EntityType>("entity_type"),
    model::Key<&TaskChangeLog::TaskUUID>("task_uuid"),
    model::List<&TaskChangeLog::Changes>("changes"),
    model::Key<&TaskChangeLog::Source>("source"),
    model::Omit<&TaskChangeLog::Operator>("operator"),
    model::Omit<&TaskChangeLog::Platform>("platform"),
    model::Key<&TaskChangeLog::CreatedAt>("created_at"),
});
// PushedAt is left out of the table, so an entry parsed into a fresh record starts at 0, which
// means pending.
VOSTREL_JSON_FORM(TaskChangeLog, "domain.TaskChangeLog", kTaskChangeLogJson)

constexpr auto kTaskDraftJson = model::JsonFields<TaskDraft>({
    model::Key<&TaskDraft::UUID>("uuid"),
    model::Key<&TaskDraft::TaskUUID>("taskUUID"),
    model::Key<&TaskDraft::Description>("description"),
    model::Key<&TaskDraft::CreatedAt>("createdAt"),
    model::Key<&TaskDraft::UpdatedAt>("updatedAt"),
});
VOSTREL_JSON_FORM(TaskDraft, "domain.TaskDraft", kTaskDraftJson)

}  // namespace vostrel::domain

namespace vostrel::model {

// Deleted has no column. Code that filters rows by deletion has to test `deleted_at`.
std::span<const Column<domain::TaskComment>> Table<domain::TaskComment>::Columns() {
  using T = domain::TaskComment;
  static const auto& cols = *new std::vector<Column<T>>{
      Col<T, &T::ID>("uuid", kPrimaryKey | kUnique | kNotNull),
      Col<T, &T::EntityType>("entity_type", kNotNull, ColumnDefault::Text(domain::kEntityTask)),
      Col<T, &T::TaskUUID>("task_uuid", kIndexed),
      Col<T, &T::Content>("content", kNotNull),
      Col<T, &T::EditCount>("edit_count", 0, ColumnDefault::Int(0)),
      Col<T, &T::DeletedAt>("deleted_at"),
      Col<T, &T::CreatedAt>("created_at", kNotNull | kCreateTime),
      Col<T, &T::UpdatedAt>("updated_at", kNotNull | kUpdateTime),
  };
  return cols;
}

void Table<domain::TaskComment>::BeforeSave(const base::Ctx&, domain::TaskComment& c, int64_t nowMs) {
  // With Deleted 1, no time and nowMs 1000, DeletedAt becomes 1000. A time already set is kept, so
  // saving again does not move the deletion. Setting Deleted back to 0 does not restore a comment:
  // while DeletedAt is set, the next read turns the flag to 1 again.
  if (c.Deleted == 1 && !c.DeletedAt.IsSet()) c.DeletedAt = domain::NullUnixTime::FromMillis(nowMs);
  if (c.EntityType.empty()) c.EntityType = domain::kEntityTask;
}

void Table<domain::TaskComment>::AfterFind(const base::Ctx&, domain::TaskComment& c) {
  // Assigns both outcomes, so a flag left over in a reused record is corrected as well.
  c.Deleted = c.DeletedAt.IsSet() ? 1 : 0;
}

std::span<const Column<domain::TaskChangeLog>> Table<domain::TaskChangeLog>::Columns() {
  using T = domain::TaskChangeLog;
  // The default of 0 for `pushed_at_ms` makes a row inserted without that column count as pending.
  static const auto& cols = *new std::vector<Column<T>>{
      Col<T, &T::ID>("uuid", kPrimaryKey | kUnique | kNotNull),
      Col<T, &T::EntityType>("entity_type", kNotNull, ColumnDefault::Text(domain::kEntityTask)),
      Col<T, &T::TaskUUID>("task_uuid", kIndexed),
      JsonCol<T, &T::Changes>("changes"),
      Col<T, &T::Source>("source", kNotNull, ColumnDefault::Text("manual")),
      Col<T, &T::Operator>("operator", 0, ColumnDefault::Text("")),
      Col<T, &T::Platform>("platform", kNotNull, ColumnDefault::Text("")),
      Col<T, &T::CreatedAt>("created_at", kNotNull | kCreateTime),
      Col<T, &T::PushedAt>("pushed_at_ms", kNotNull, ColumnDefault::Int(0)),
  };
  return cols;
}

// The time argument is unnamed because this hook has no time to fill in.
void Table<domain::TaskChangeLog>::BeforeSave(const base::Ctx&, domain::TaskChangeLog& c, int64_t) {
  if (c.EntityType.empty()) c.EntityType = domain::kEntityTask;
}

// `task_uuid` is declared unique without regard to `deleted_at`, so a soft-deleted draft still
// occupies its task's place.
std::span<const Column<domain::TaskDraft>> Table<domain::TaskDraft>::Columns() {
  using T = domain::TaskDraft;
  static const auto& cols = *new std::vector<Column<T>>{
      Col<T, &T::ID>("id", kPrimaryKey | kAutoIncrement),
      Col<T, &T::UUID>("uuid", kUnique | kNotNull),
      Col<T, &T::TaskUUID>("task_uuid", kUnique | kNotNull),
      Col<T, &T::Description>("description"),
      Col<T, &T::CreatedAt>("created_at", kNotNull | kCreateTime),
      Col<T, &T::UpdatedAt>("updated_at", kNotNull | kUpdateTime),
      Col<T, &T::DeletedAt>("deleted_at", kIndexed),
  };
  return cols;
}

}  // namespace vostrel::model
