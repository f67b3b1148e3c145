// Undoing the latest restore from its journal: what the undo would do (read
// only), the local undo in one transaction, and the write-back of recorded
// before-images.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/model/json.h"
#include "core/repository/sqlite/db/db.h"
#include "core/service/offline/merge_apply.h"
#include "core/service/offline/restore_journal.h"

namespace vostrel::service {

// The message says there is no restore to undo. As a constant kind it can be tested with `is()`,
// the way ports.cpp tests repository::ErrNotFound, without comparing text.
inline constexpr base::ErrorKind ErrNoRestorePoint{"没有可撤销的恢复"};

// Names a row by task and tag together. Unlike DepRowRef it carries no UUID of the row itself, so
// both parts are needed.
struct TagRowRef {
  std::string TaskUUID;
  std::string TagUUID;
};
struct EmojiRowRef {
  std::string TaskUUID;
  std::string Emoji;
};
struct DepRowRef {
  std::string UUID;
  std::string TaskUUID;
  std::string DependsOnUUID;
};

// The values are plain strings, so an absent value and an empty one look alike here unless Reason
// tells them apart.
struct RollbackConflict {
  std::string Table;
  std::string RowKey;
  std::string Reason;
  std::string CurrentVal;
  std::string BeforeVal;
  std::string AfterVal;
};
void to_json(model::OJson& j, const RollbackConflict& c);

// A snapshot with no link to the database, so later edits do not reach it. applyRollbackLocal
// takes it by const reference, so the same lists can still be handed to rollbackDisplayWriteUUIDs
// and rollbackDisplayRoots.
struct RestoreRollbackPlan {
  RestoreOp Op;
  bool Stale = false;
  std::string StaleReason;
  std::vector<std::string> DeleteTasks;
  std::vector<TagRowRef> DeleteTagRows;
  std::vector<EmojiRowRef> DeleteEmojiRows;
  std::vector<std::string> DeleteDraftRows;
  std::vector<DepRowRef> TombstoneDeps;
  std::vector<std::string> TombstoneComments;
  std::vector<std::string> DeleteChangeLogs;
  std::vector<std::string> DeleteTags;
  std::vector<RestoreRowRef> RestoreRows;
  std::vector<RollbackConflict> Conflicts;
  // Only a count: unlike the lists above, the rows behind it cannot be named from the plan.
  int64_t NoActionRows = 0;
};

struct RestoreRollbackInfo {
  bool Available = false;
  bool Stale = false;
  std::string StaleReason;
  std::string OpUUID;
  int64_t FinishedMS = 0;
  int64_t StartedMS = 0;
  int64_t InsertedTasks = 0;
  int64_t InsertedTags = 0;
  int64_t RemovedChildRows = 0;
  int64_t NoActionRows = 0;
  int64_t Conflicts = 0;
  // Test it before reading: unset and set-but-empty are different states, and dereferencing an
  // unset optional is undefined behaviour.
  std::optional<std::vector<RollbackConflict>> ConflictRows;  // null when nothing can be undone
};
void to_json(model::OJson& j, const RestoreRollbackInfo& i);

// The first four counts have counterparts in RollbackCounts. The push, conflict and repair fields
// do not, so they cannot come from the result of applyRollbackLocal.
struct RestoreRollbackReport {
  int64_t RolledBackTasks = 0;
  int64_t RemovedChildRows = 0;
  int64_t RemovedTags = 0;
  int64_t RestoredRows = 0;
  int64_t Pushed = 0;
  int64_t NoActionRows = 0;
  bool LocalOnly = false;
  std::vector<RollbackConflict> Conflicts;
  int64_t TombstonesCleared = 0;
  int64_t DuplicatesRepaired = 0;
  int64_t DisplayIDsFilled = 0;
};
void to_json(model::OJson& j, const RestoreRollbackReport& r);

// The tables whose rows take part in sync.
[[nodiscard]] bool isSyncRollbackTable(std::string_view table);

// Success alone does not mean the undo can go ahead: staleness and conflicts come back as data
// inside the plan, so the caller has to look at them.
[[nodiscard]] base::Result<RestoreRollbackPlan> PlanRestoreRollback(const base::Ctx& ctx, sqlite::Db& db,
                                                                    const std::string& dbPath);
[[nodiscard]] base::Result<RestoreRollbackInfo> RestoreRollbackInfoOf(const base::Ctx& ctx, sqlite::Db& db,
                                                                      const std::string& dbPath);
[[nodiscard]] std::string rollbackLocalClause(const RestoreRollbackReport& r);

struct RollbackCounts {
  int64_t tasks = 0;
  int64_t childRows = 0;
  int64_t tags = 0;
  int64_t restoredRows = 0;
};
// The local undo in one transaction; a failure leaves nothing behind. The
// probe ("rollback:local") runs after the last write, before the commit.
[[nodiscard]] base::Result<RollbackCounts> applyRollbackLocal(const base::Ctx& ctx, sqlite::Db& db,
                                                              const RestoreRollbackPlan& plan,
                                                              const StepProbe& probe = {});
[[nodiscard]] base::Result<std::vector<std::string>> rollbackDisplayWriteUUIDs(const base::Ctx& ctx,
                                                                               const RestoreRollbackPlan& plan);
[[nodiscard]] base::Result<std::vector<std::string>> rollbackDisplayRoots(const base::Ctx& ctx, sqlite::Executor& db,
                                                                          const RestoreRollbackPlan& plan);

// ---- write-back of before-images -----------------------------------------

[[nodiscard]] base::Result<KeyMap> splitRowKey(std::string_view table, std::string_view rowKey);
// Yields the same KeyMap type as splitRowKey, so the compiler will not notice a decoded image
// passed where restoreBeforeImage expects the row key.
[[nodiscard]] base::Result<KeyMap> decodeBeforeImage(std::string_view image);
// Updates the row in place or inserts it again; false when the image is empty.
[[nodiscard]] base::Result<bool> restoreBeforeImage(const base::Ctx& ctx, sqlite::Executor& tx, std::string_view table,
                                                    const KeyMap& key, std::string_view image, bool restampPromised);
[[nodiscard]] base::Result<std::vector<std::string>> restoreRowHosts(std::string_view table, const KeyMap& key);
// Stamp and time come from the caller, who thereby decides whether several rows share one stamp.
[[nodiscard]] base::Status restampRestoredSyncRow(const base::Ctx& ctx, sqlite::Executor& tx, std::string_view table,
                                                  const KeyMap& key, const domain::HLC& stamp, int64_t now);
// Inside a transaction the executor sees that transaction's own uncommitted deletes, so calling
// this before or after them can give different answers.
[[nodiscard]] base::Result<std::vector<std::string>> filterExistingTasks(const base::Ctx& ctx, sqlite::Executor& tx,
                                                                         const std::vector<std::string>& uuids);
// Hands its result back through the caller's `tags`, where a tag shared by two tasks takes one
// entry.
[[nodiscard]] base::Status collectTombstonedTaskTags(const base::Ctx& ctx, sqlite::Executor& tx,
                                                     const std::vector<std::string>& uuids,
                                                     std::set<std::string>& tags);

}  // namespace vostrel::service
