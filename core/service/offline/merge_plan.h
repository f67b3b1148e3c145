// What bringing another database file into the live one would change,
// decided without writing: the merge plan, the arguments of an import round
// and the refusal of a restore plan.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/domain/row.h"
#include "core/repository/online_reader.h"

namespace vostrel::service {

// "migrate" (an import) or "restore"; only this exact text is a restore.
inline constexpr std::string_view kOriginMigrate = "migrate";
inline constexpr std::string_view kOriginRestore = "restore";
// The side whose version wins a field conflict: "local" or "cloud".
inline constexpr std::string_view kPrimaryLocal = "local";
inline constexpr std::string_view kPrimaryCloud = "cloud";

using TableSet = std::set<std::string, std::less<>>;

// Which tables of the other file are read.
struct TierSet {
  bool All = false;
  bool Tasks = false;
  bool Comments = false;
  bool ChangeLogs = false;
  // No filter when All is set; the task tables are always read.
  [[nodiscard]] std::optional<TableSet> Tables() const;
  // A restore reads the task tables and comments, whatever it was asked.
  [[nodiscard]] static TierSet Restore() { return TierSet{false, true, true, false}; }
};

struct ImportArgs {
  std::string OfflineDBPath;
  std::string Primary;
  bool PreviewOnly = false;
  std::optional<TierSet> Tiers;
  std::string Origin;
  [[nodiscard]] bool Full() const { return Origin == kOriginRestore; }
};

// A restore plan refused at planning time; carries its own RPC code.
inline constexpr base::ErrorKind ErrRestorePlan{"restore plan rejected"};
inline constexpr std::string_view kRestorePlanRejectedCode = "RESTORE_PLAN_REJECTED";
[[nodiscard]] base::Error restorePlanError(std::string message);

// Business-key columns of the journalled tables, in key order; null when the
// table has none.
[[nodiscard]] const std::vector<std::string>* restoreTableKeys(std::string_view table);
// The key values joined by 0x1F. Aborts on an unregistered table or a wrong count.
[[nodiscard]] std::string restoreRowKey(std::string_view table, const std::vector<std::string>& values);

struct TableWrite {
  std::string Table;
  std::vector<std::string> Columns;
  std::vector<domain::Row> Rows;
};

struct TaskUpdate {
  std::string UUID;
  std::map<std::string, model::DbValue> Values;
};

struct RowUpdate {
  std::map<std::string, model::DbValue> Key;
  std::map<std::string, model::DbValue> Values;
};

struct DepDelete {
  std::string UUID;
  std::string TaskUUID;
  std::string DependsOnUUID;
};

struct FieldState {
  std::map<std::string, model::DbValue> Values;
  std::map<std::string, std::string> Stamps;
};

struct MergeCounts {
  int64_t SourceTasks = 0;
  int64_t New = 0;
  int64_t ConflictLocal = 0;
  int64_t ConflictCloud = 0;
  int64_t SameUUID = 0;
  int64_t SameUUIDChanged = 0;
  int64_t SkippedDeleted = 0;
  int64_t Tombstones = 0;
  int64_t Renumbered = 0;
  int64_t MaterializedTombstones = 0;
  int64_t Restored = 0;
  int64_t Revived = 0;
  int64_t SoftDeleted = 0;
  int64_t DeletedAfterBackup = 0;
  int64_t ChildRowsToDelete = 0;
  int64_t TagsToDelete = 0;
  int64_t LocalPendingAtRisk = 0;
  int64_t OrphansRepaired = 0;
};

struct MergePlan {
  std::map<std::string, TableWrite> Inserts;
  std::vector<TaskUpdate> Updates;
  std::map<std::string, std::vector<RowUpdate>> RowUpdates;
  std::map<std::string, std::string> Remap;
  std::vector<std::string> InboxUUIDs;
  std::vector<std::string> OtherUUIDs;
  std::vector<std::string> SoftDeletes;
  std::vector<std::string> Revives;
  std::map<std::string, std::vector<RowUpdate>> RowDeletes;
  std::vector<std::string> CommentDeletes;
  std::vector<DepDelete> DepDeletes;
  std::vector<std::string> TagDeletes;
  bool ClearChangeLogs = false;
  std::map<std::string, std::optional<int64_t>> DisplayIDs;
  std::vector<std::string> DisplayRoots;
  std::vector<std::string> DisplayChanged;
  MergeCounts Counts;
};

struct PlanTuning {
  // Live column lists asked once per table and plan instead of once per row.
  bool cacheColumns = true;
};

[[nodiscard]] base::Result<MergePlan> BuildMergePlan(const base::Ctx& ctx, const domain::OfflineSnapshot* snapshot,
                                                     repository::OnlineReader& online, std::string_view primary,
                                                     int64_t since, std::string_view inboxHint,
                                                     bool liveWinsSameSource, bool authoritative,
                                                     int64_t backupMTimeMS, const PlanTuning& tuning = {});

// Row rules shared by planning and apply.
[[nodiscard]] bool isDeleted(const domain::Row& row);
// A soft-delete value as NULL or integer milliseconds; 0 and below are NULL.
[[nodiscard]] base::Result<model::DbValue> normalizeLegacyDeletedAt(const base::Ctx& ctx, std::string_view table,
                                                                    std::string_view column, const domain::Row& row,
                                                                    const model::DbValue& value);
[[nodiscard]] std::string rowBusinessKey(const domain::Row& row);
// Whether two values are equal for a merge: numbers as numbers.
[[nodiscard]] bool sameValue(const model::DbValue& a, const model::DbValue& b);
// The sorted texts without empty or repeated entries.
[[nodiscard]] std::vector<std::string> dedupSorted(std::vector<std::string> v);
// The settings keys a merge may copy from another file: user preferences only.
[[nodiscard]] bool isImportablePreference(std::string_view key);

}  // namespace vostrel::service
