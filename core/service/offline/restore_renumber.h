// Settling display numbers after a restore: the records of the comparison
// with the backup's numbers and of the user's decisions, and the lookups the
// verification, the permutation and the resolution share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/model/json.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::service {

// The verification could not read the backup's numbers; the close-out parks.
inline constexpr base::ErrorKind ErrRenumberBackupUnavailable{"编号核对取不到备份"};
// The push after a permutation stopped early (a pause or deferred chunks).
inline constexpr base::ErrorKind ErrRenumberPushIncomplete{"置换之后的重推没推完（暂停或有块顺延）"};

// Reasons of a mismatch; only the first two can be settled by a number.
inline constexpr std::string_view kReasonNumberDiffers = "number_differs";
inline constexpr std::string_view kReasonNoNumber = "no_number";
inline constexpr std::string_view kReasonOfflineMinted = "offline_minted";
inline constexpr std::string_view kReasonNotAlive = "not_alive";
inline constexpr std::string_view kReasonRepairConflicts = "repair_conflicts";
inline constexpr std::string_view kReasonBackupUnavailable = "backup_unavailable";

// A restored task whose display number is not the one it should have.
struct RenumberMismatch {
  std::string UUID;
  std::string Title;
  std::string Root;
  std::optional<int64_t> Want;
  std::optional<int64_t> Got;
  std::string Reason;
  bool CanUseBackup = false;
  std::string Blocker;
  [[nodiscard]] bool Resolvable() const { return Reason == kReasonNumberDiffers || Reason == kReasonNoNumber; }
};
void to_json(model::OJson& j, const RenumberMismatch& m);
void from_json(const model::Json& j, RenumberMismatch& m);

// The user's choice for one task: "backup" or "current" (exact text).
struct RenumberResolution {
  std::string UUID;
  std::string Decision;
};
void to_json(model::OJson& j, const RenumberResolution& r);
void from_json(const model::Json& j, RenumberResolution& r);

struct ResolveRenumberArgs {
  std::vector<RenumberResolution> Resolutions;
  bool AcceptUnresolvable = false;
};
void to_json(model::OJson& j, const ResolveRenumberArgs& a);
void from_json(const model::Json& j, ResolveRenumberArgs& a);

struct ResolveRenumberResult {
  bool Done = false;
  int64_t Resolved = 0;
  int64_t Remaining = 0;
  int64_t StillPending = 0;
  std::vector<RenumberMismatch> Mismatches;
};
void to_json(model::OJson& j, const ResolveRenumberResult& r);

// Task uuid -> the number the backup gives it (none for roots, tasks deleted
// in the backup and tasks without a number).
using WantedDisplayIDs = std::map<std::string, std::optional<int64_t>>;

// The wanted numbers from a snapshot of the backup's tasks and task_tree.
[[nodiscard]] WantedDisplayIDs wantedDisplayIDsOf(const base::Ctx& ctx, const domain::OfflineSnapshot& snap);

struct TaskPlace {
  std::string title;
  std::string root;
};
// A task's title and root now; both empty when it has no task_tree row.
[[nodiscard]] base::Result<TaskPlace> describeTask(const base::Ctx& ctx, sqlite::Executor& db, const std::string& uuid);
// The title of another row of the root holding the number (deleted tasks and
// rows without a task count); none when the number is free.
[[nodiscard]] base::Result<std::optional<std::string>> occupantIn(const base::Ctx& ctx, sqlite::Executor& q,
                                                                  const std::string& root, const std::string& uuid,
                                                                  int64_t number);
// Whether a restore that was not rolled back journalled the task's task_tree row.
[[nodiscard]] base::Result<bool> restoreOpCoversTaskTree(const base::Ctx& ctx, sqlite::Executor& db,
                                                         const std::string& uuid);
// A failed write hit the unique number index of task_tree.
[[nodiscard]] bool isDisplayUniqueViolation(const base::Error& e);

}  // namespace vostrel::service
