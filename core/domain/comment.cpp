#include "core/domain/comment.h"

#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"

namespace vostrel::domain {

using model::ExpectObject;
using model::Get;
using model::Put;
using model::PutList;
using model::PutOmit;

TaskChangeLog NewEntityChangeLog(const base::Ctx& ctx, std::string_view entityType, std::string entityUUID,
                                 std::vector<ChangeEntry> changes, std::string source, std::string op) {
  TaskChangeLog log;
  log.ID = MustNewNanoID(ctx);
  log.EntityType = entityType.empty() ? std::string(kEntityTask) : std::string(entityType);
  log.TaskUUID = std::move(entityUUID);
  log.Changes = std::move(changes);
  log.Source = std::move(source);
  log.Operator = std::move(op);
  log.Platform = ChangeLogPlatform();
  log.CreatedAt = NowStorage(ctx);
  log.PushedAt = 0;
  return log;
}

TaskComment NewEntityComment(const base::Ctx& ctx, std::string_view entityType, std::string entityUUID,
                             std::string content) {
  TaskComment c;
  c.EntityType = entityType.empty() ? std::string(kEntityTask) : std::string(entityType);
  c.TaskUUID = std::move(entityUUID);
  c.Content = std::move(content);
  c.CreatedAt = c.UpdatedAt = NowStorage(ctx);
  return c;
}

void to_json(model::OJson& j, const Segment& v) {
  j = model::OJson::object();
  Put(j, "type", v.Type);
  PutOmit(j, "text", v.Text);
  PutOmit(j, "task_uuid", v.TaskUUID);
  PutOmit(j, "title", v.Title);
  PutOmit(j, "display_id", v.DisplayId);
  PutOmit(j, "file_name", v.FileName);
  PutOmit(j, "file_path", v.FilePath);
  PutOmit(j, "file_content", v.FileContent);
  PutOmit(j, "mime_type", v.MimeType);
  PutOmit(j, "member_uuid", v.MemberUUID);
  PutOmit(j, "name", v.Name);
}
void from_json(const model::Json& j, Segment& v) {
  ExpectObject(j, "domain.Segment");
  Get(j, "type", v.Type);
  Get(j, "text", v.Text);
  Get(j, "task_uuid", v.TaskUUID);
  Get(j, "title", v.Title);
  Get(j, "display_id", v.DisplayId);
  Get(j, "file_name", v.FileName);
  Get(j, "file_path", v.FilePath);
  Get(j, "file_content", v.FileContent);
  Get(j, "mime_type", v.MimeType);
  Get(j, "member_uuid", v.MemberUUID);
  Get(j, "name", v.Name);
}

void to_json(model::OJson& j, const ChangeEntry& v) {
  j = model::OJson::object();
  Put(j, "field", v.Field);
  Put(j, "old", v.Old);
  Put(j, "new", v.New);
  PutOmit(j, "old_segments", v.OldSegments);
  PutOmit(j, "new_segments", v.NewSegments);
}
void from_json(const model::Json& j, ChangeEntry& v) {
  ExpectObject(j, "domain.ChangeEntry");
  Get(j, "field", v.Field);
  Get(j, "old", v.Old);
  Get(j, "new", v.New);
  Get(j, "old_segments", v.OldSegments);
  Get(j, "new_segments", v.NewSegments);
}

void to_json(model::OJson& j, const TaskComment& v) {
  j = model::OJson::object();
  Put(j, "id", v.ID);
  Put(j, "entity_type", v.EntityType);
  Put(j, "task_uuid", v.TaskUUID);
  Put(j, "content", v.Content);
  Put(j, "edit_count", v.EditCount);
  Put(j, "deleted", v.Deleted);
  Put(j, "deleted_at", v.DeletedAt);
  Put(j, "created_at", v.CreatedAt);
  Put(j, "updated_at", v.UpdatedAt);
}
void from_json(const model::Json& j, TaskComment& v) {
  ExpectObject(j, "domain.TaskComment");
  Get(j, "id", v.ID);
  Get(j, "entity_type", v.EntityType);
  Get(j, "task_uuid", v.TaskUUID);
  Get(j, "content", v.Content);
  Get(j, "edit_count", v.EditCount);
  Get(j, "deleted", v.Deleted);
  Get(j, "deleted_at", v.DeletedAt);
  Get(j, "created_at", v.CreatedAt);
  Get(j, "updated_at", v.UpdatedAt);
}

void to_json(model::OJson& j, const TaskChangeLog& v) {
  j = model::OJson::object();
  Put(j, "id", v.ID);
  Put(j, "entity_type", v.EntityType);
  Put(j, "task_uuid", v.TaskUUID);
  PutList(j, "changes", v.Changes);
  Put(j, "source", v.Source);
  PutOmit(j, "operator", v.Operator);
  PutOmit(j, "platform", v.Platform);
  Put(j, "created_at", v.CreatedAt);
}
void from_json(const model::Json& j, TaskChangeLog& v) {
  ExpectObject(j, "domain.TaskChangeLog");
  Get(j, "id", v.ID);
  Get(j, "entity_type", v.EntityType);
  Get(j, "task_uuid", v.TaskUUID);
  Get(j, "changes", v.Changes);
  Get(j, "source", v.Source);
  Get(j, "operator", v.Operator);
  Get(j, "platform", v.Platform);
  Get(j, "created_at", v.CreatedAt);
}

void to_json(model::OJson& j, const TaskDraft& v) {
  j = model::OJson::object();
  Put(j, "uuid", v.UUID);
  Put(j, "taskUUID", v.TaskUUID);
  Put(j, "description", v.Description);
  Put(j, "createdAt", v.CreatedAt);
  Put(j, "updatedAt", v.UpdatedAt);
}
void from_json(const model::Json& j, TaskDraft& v) {
  ExpectObject(j, "domain.TaskDraft");
  Get(j, "uuid", v.UUID);
  Get(j, "taskUUID", v.TaskUUID);
  Get(j, "description", v.Description);
  Get(j, "createdAt", v.CreatedAt);
  Get(j, "updatedAt", v.UpdatedAt);
}

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::TaskComment>> Table<domain::TaskComment>::Columns() {
  using T = domain::TaskComment;
  static const std::vector<Column<T>> cols = {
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
  if (c.Deleted == 1 && !c.DeletedAt.IsSet()) c.DeletedAt = domain::NullUnixTime::FromMillis(nowMs);
  if (c.EntityType.empty()) c.EntityType = domain::kEntityTask;
}

void Table<domain::TaskComment>::AfterFind(const base::Ctx&, domain::TaskComment& c) {
  c.Deleted = c.DeletedAt.IsSet() ? 1 : 0;
}

std::span<const Column<domain::TaskChangeLog>> Table<domain::TaskChangeLog>::Columns() {
  using T = domain::TaskChangeLog;
  static const std::vector<Column<T>> cols = {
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

void Table<domain::TaskChangeLog>::BeforeSave(const base::Ctx&, domain::TaskChangeLog& c, int64_t) {
  if (c.EntityType.empty()) c.EntityType = domain::kEntityTask;
}

std::span<const Column<domain::TaskDraft>> Table<domain::TaskDraft>::Columns() {
  using T = domain::TaskDraft;
  static const std::vector<Column<T>> cols = {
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
