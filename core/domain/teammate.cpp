/*
 * Gives a teammate its shown id, its JSON form and its table columns. The two lists stand apart: a
 * stored field that should also travel in JSON needs a line in both, while the counts and the sort
 * and pinyin keys have a JSON line and no column.
 */
#include "core/domain/teammate.h"

#include "core/model/jsonform.h"
#include "core/tclog/tclog.h"

namespace vostrel::domain {

std::string Teammate::DisplayID(const base::Ctx& ctx) const {
  // An account id that is present but empty counts as none: with "" and the nickname "Li" the
  // result is "Li".
  if (AccountID && !AccountID->empty()) return *AccountID;
  // The warning does not end the call; the empty nickname is still returned below.
  if (Nickname.empty())
    tclog::WithContext(ctx).Warn("DEBUG-3488 teammate displayId 为空：account_id 与 nickname 均为空", "uuid", UUID,
                                 "id", ID);
  return Nickname;
}

constexpr auto kTeammateJson = model::JsonFields<Teammate>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&Teammate::Nickname>("nickname"),
    model::Key<&Teammate::Email>("email"),
    model::Key<&Teammate::Phone>("phone"),
    model::Key<&Teammate::Remark>("remark"),
    model::Omit<&Teammate::AccountID>("account_id"),
    model::Key<&Teammate::LastUsedAt>("last_used_at"),
    model::Key<&Teammate::TaskCount>("task_count"),
    model::Key<&Teammate::WorkloadPoints>("workload_points"),
    model::Omit<&Teammate::SortKey>("sort_key"),
    model::Omit<&Teammate::PinyinFull>("pinyin_full"),
    model::Omit<&Teammate::PinyinInitials>("pinyin_initials"),
});
VOSTREL_JSON_FORM(Teammate, "domain.Teammate", kTeammateJson)

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::Teammate>> Table<domain::Teammate>::Columns() {
  using T = domain::Teammate;
  // Built once, on the first call, and never freed, so the returned span stays valid even while
  // other statics are destroyed at exit.
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Nickname>("nickname", kNotNull),
          Col<T, &T::Email>("email", kNotNull, ColumnDefault::Text("")),
          Col<T, &T::Phone>("phone", kNotNull, ColumnDefault::Text("")),
          Col<T, &T::Remark>("remark", kNotNull, ColumnDefault::Text("")),
          Col<T, &T::AccountID>("account_id", kUnique),
          Col<T, &T::LastUsedAt>("last_used_at"),
      },
      SyncStampColumns<T>(),
  }));
  return cols;
}

}  // namespace vostrel::model
