#include "core/domain/teammate.h"

#include "core/tclog/tclog.h"

namespace vostrel::domain {

using model::Get;
using model::Put;
using model::PutOmit;

std::string Teammate::DisplayID(const base::Ctx& ctx) const {
  if (AccountID && !AccountID->empty()) return *AccountID;
  if (Nickname.empty())
    tclog::WithContext(ctx).Warn("DEBUG-3488 teammate displayId 为空：account_id 与 nickname 均为空", "uuid", UUID,
                                 "id", ID);
  return Nickname;
}

void to_json(model::OJson& j, const Teammate& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "nickname", v.Nickname);
  Put(j, "email", v.Email);
  Put(j, "phone", v.Phone);
  Put(j, "remark", v.Remark);
  PutOmit(j, "account_id", v.AccountID);
  Put(j, "last_used_at", v.LastUsedAt);
  Put(j, "task_count", v.TaskCount);
  Put(j, "workload_points", v.WorkloadPoints);
  PutOmit(j, "sort_key", v.SortKey);
  PutOmit(j, "pinyin_full", v.PinyinFull);
  PutOmit(j, "pinyin_initials", v.PinyinInitials);
}

void from_json(const model::Json& j, Teammate& v) {
  model::ExpectObject(j, "domain.Teammate");
  model::ReadBaseModel(j, v);
  Get(j, "nickname", v.Nickname);
  Get(j, "email", v.Email);
  Get(j, "phone", v.Phone);
  Get(j, "remark", v.Remark);
  Get(j, "account_id", v.AccountID);
  Get(j, "last_used_at", v.LastUsedAt);
  Get(j, "task_count", v.TaskCount);
  Get(j, "workload_points", v.WorkloadPoints);
  Get(j, "sort_key", v.SortKey);
  Get(j, "pinyin_full", v.PinyinFull);
  Get(j, "pinyin_initials", v.PinyinInitials);
}

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::Teammate>> Table<domain::Teammate>::Columns() {
  using T = domain::Teammate;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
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
  });
  return cols;
}

}  // namespace vostrel::model
