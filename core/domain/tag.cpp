#include "core/domain/tag.h"

#include "core/model/jsonform.h"

namespace vostrel::domain {

constexpr auto kTagJson = model::JsonFields<Tag>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&Tag::Name>("name"),
    model::Key<&Tag::Color>("color"),
    model::Key<&Tag::TaskCount>("task_count"),
    model::Key<&Tag::LastUsedAt>("last_used_at"),
    model::Key<&Tag::SyncStatus>("sync_status"),
    model::Omit<&Tag::SortKey>("sort_key"),
});
VOSTREL_JSON_FORM(Tag, "domain.Tag", kTagJson)

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::Tag>> Table<domain::Tag>::Columns() {
  using T = domain::Tag;
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Name>("name", kUnique | kNotNull),
          Col<T, &T::Color>("color", kNotNull, ColumnDefault::Text(domain::kDefaultTagColor)),
          Col<T, &T::TaskCount>("task_count", 0, ColumnDefault::Int(0)),
          Col<T, &T::LastUsedAt>("last_used_at"),
          Col<T, &T::SyncStatus>("sync_status", kNotNull, ColumnDefault::Text("synced")),
      },
      SyncStampColumns<T>(),
  }));
  return cols;
}

}  // namespace vostrel::model
