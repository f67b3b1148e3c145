// The embedded heads of stored records: the common head (`BaseModel`), soft
// deletion (`SoftDelete`) and the row's sync stamp (`SyncStamp`).
#pragma once

#include <cstdint>
#include <string>

#include "core/model/json.h"
#include "core/model/jsonform.h"
#include "core/model/nullunixtime.h"
#include "core/model/table.h"

namespace vostrel::model {

// JSON "id", "uuid", "created_at", "updated_at".
struct BaseModel {
  int64_t ID = 0;         // local row number; never leaves the device
  std::string UUID;       // identity across devices and the cloud
  int64_t CreatedAt = 0;  // Unix ms, now on insert
  int64_t UpdatedAt = 0;  // Unix ms, now on every write
  friend bool operator==(const BaseModel&, const BaseModel&) = default;
};

// A row is live while DeletedAt is unset. Never in JSON.
struct SoftDelete {
  NullUnixTime DeletedAt;
  [[nodiscard]] bool IsDeleted() const { return DeletedAt.IsSet(); }
};

// The row's hybrid-clock stamp and sync state. Never in JSON.
struct SyncStamp {
  int64_t HLCMs = 0;
  int32_t HLCCounter = 0;
  std::string HLCNode;
  int64_t SyncState = 0;  // 0 synced, 1 pending, 2 blocked by dependencies, -1 skipped
  std::string SyncChangeID;
  friend bool operator==(const SyncStamp&, const SyncStamp&) = default;
};

inline constexpr int64_t kSyncStateSynced = 0;
inline constexpr int64_t kSyncStatePending = 1;
inline constexpr int64_t kSyncStateBlocked = 2;
inline constexpr int64_t kSyncStateSkipped = -1;

// The columns of the heads, for records that embed them.
template <class T>
[[nodiscard]] std::vector<Column<T>> BaseModelColumns() {
  return {Col<T, &T::ID>("id", kPrimaryKey | kAutoIncrement), Col<T, &T::UUID>("uuid", kUnique | kNotNull),
          Col<T, &T::CreatedAt>("created_at", kNotNull | kCreateTime),
          Col<T, &T::UpdatedAt>("updated_at", kNotNull | kUpdateTime)};
}
template <class T>
[[nodiscard]] std::vector<Column<T>> SoftDeleteColumns() {
  return {Col<T, &T::DeletedAt>("deleted_at", kIndexed)};
}
template <class T>
[[nodiscard]] std::vector<Column<T>> SyncStampColumns() {
  return {Col<T, &T::HLCMs>("hlc_ms", kNotNull, ColumnDefault::Int(0)),
          Col<T, &T::HLCCounter>("hlc_counter", kNotNull, ColumnDefault::Int(0)),
          Col<T, &T::HLCNode>("hlc_node", kNotNull, ColumnDefault::Text("")),
          Col<T, &T::SyncState>("sync_state", kNotNull, ColumnDefault::Int(0)),
          Col<T, &T::SyncChangeID>("sync_change_id", kNotNull, ColumnDefault::Text(""))};
}

// The head's keys, for records that embed it.
inline constexpr auto kBaseModelJson = JsonFields<BaseModel>({
    Key<&BaseModel::ID>("id"),
    Key<&BaseModel::UUID>("uuid"),
    Key<&BaseModel::CreatedAt>("created_at"),
    Key<&BaseModel::UpdatedAt>("updated_at"),
});

}  // namespace vostrel::model
