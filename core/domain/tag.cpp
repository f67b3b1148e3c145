#include "core/domain/tag.h"

namespace vostrel::domain {

using model::Get;
using model::Put;
using model::PutOmit;

void to_json(model::OJson& j, const Tag& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "name", v.Name);
  Put(j, "color", v.Color);
  Put(j, "task_count", v.TaskCount);
  Put(j, "last_used_at", v.LastUsedAt);
  Put(j, "sync_status", v.SyncStatus);
  PutOmit(j, "sort_key", v.SortKey);
}

void from_json(const model::Json& j, Tag& v) {
  model::ExpectObject(j, "domain.Tag");
  model::ReadBaseModel(j, v);
  Get(j, "name", v.Name);
  Get(j, "color", v.Color);
  Get(j, "task_count", v.TaskCount);
  Get(j, "last_used_at", v.LastUsedAt);
  Get(j, "sync_status", v.SyncStatus);
  Get(j, "sort_key", v.SortKey);
}

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::Tag>> Table<domain::Tag>::Columns() {
  using T = domain::Tag;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Name>("name", kUnique | kNotNull),
          Col<T, &T::Color>("color", kNotNull, ColumnDefault::Text(domain::kDefaultTagColor)),
          Col<T, &T::TaskCount>("task_count", 0, ColumnDefault::Int(0)),
          Col<T, &T::LastUsedAt>("last_used_at"),
          Col<T, &T::SyncStatus>("sync_status", kNotNull, ColumnDefault::Text("synced")),
      },
      SyncStampColumns<T>(),
  });
  return cols;
}

}  // namespace vostrel::model
