// Teammates (table `teammates`): the people a task can be assigned to.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/base/ctx.h"
#include "core/domain/unixtime.h"
#include "core/model/base.h"
#include "core/model/json.h"
#include "core/model/table.h"

namespace vostrel::domain {

struct Teammate : model::BaseModel, model::SyncStamp {
  std::string Nickname;
  std::string Email;
  std::string Phone;
  std::string Remark;
  std::optional<std::string> AccountID;  // cloud account id; unique; none for a local teammate
  NullUnixTime LastUsedAt;
  // Filled by the reads, never stored.
  int64_t TaskCount = 0;
  double WorkloadPoints = 0;
  std::string SortKey;
  std::string PinyinFull;
  std::string PinyinInitials;

  // The id shown for the teammate: a non-empty account id, else the nickname.
  // Both empty: "" and a warning line.
  [[nodiscard]] std::string DisplayID(const base::Ctx& ctx) const;
};

// id, uuid, created_at, updated_at, nickname, email, phone, remark,
// account_id (omit when none), last_used_at, task_count, workload_points,
// sort_key, pinyin_full, pinyin_initials (the last three omit).
void to_json(model::OJson& j, const Teammate& v);
void from_json(const model::Json& j, Teammate& v);

}  // namespace vostrel::domain

namespace vostrel::model {
template <>
struct Table<domain::Teammate> {
  static constexpr std::string_view kName = "teammates";
  static std::span<const Column<domain::Teammate>> Columns();
};
}  // namespace vostrel::model
