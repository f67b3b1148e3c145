// The restore journal: one op per journalled round and one row per table row
// the round inserted, changed or removed, with its images before and after,
// so that a restore can be taken back. Every operation runs on the executor it
// is given, as a rule the round's own transaction, so the journal commits with
// the writes it describes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/model/json.h"
#include "core/repository/sqlite/db/db.h"
#include "core/service/offline/merge_plan.h"

namespace vostrel::service {

struct RestoreOp {
  int64_t ID = 0;
  std::string UUID;
  std::string Origin;
  std::string State;
  std::string SnapshotPath;
  int64_t StartedMS = 0;
  int64_t FinishedMS = 0;
  int64_t PrePullSeq = 0;
  int64_t PushedMS = 0;
  int64_t RolledBackMS = 0;
};

struct RestoreOpRow {
  int64_t ID = 0;
  std::string OpUUID;
  std::string TableName;
  std::string RowKey;
  std::string Action;
  std::string BeforeJSON;
  std::string AfterJSON;
  int64_t RolledBackMS = 0;
};

inline constexpr std::string_view kOpApplying = "applying";
inline constexpr std::string_view kOpPushing = "pushing";
inline constexpr std::string_view kOpDone = "done";
inline constexpr std::string_view kOpRolledBack = "rolledback";
inline constexpr std::string_view kOriginCompact = "compact";

[[nodiscard]] base::Status insertRestoreOp(const base::Ctx& ctx, sqlite::Executor& q, const RestoreOp& op);
[[nodiscard]] base::Status recordRestoreRow(const base::Ctx& ctx, sqlite::Executor& q, std::string_view opUUID,
                                            std::string_view table, std::string_view rowKey, std::string_view action,
                                            std::string_view before, std::string_view after);
[[nodiscard]] base::Status setRestoreOpState(const base::Ctx& ctx, sqlite::Executor& q, std::string_view opUUID,
                                             std::string_view state, int64_t ms);
[[nodiscard]] base::Result<std::optional<RestoreOp>> latestRestoreOp(const base::Ctx& ctx, sqlite::Executor& q);
[[nodiscard]] base::Result<std::vector<RestoreOpRow>> restoreOpRows(const base::Ctx& ctx, sqlite::Executor& q,
                                                                    std::string_view opUUID);
// Finished ops older than seven days go, with their rows, in a transaction of its own.
[[nodiscard]] base::Status pruneRestoreOps(const base::Ctx& ctx, sqlite::Db& db, int64_t nowMS);
[[nodiscard]] base::Status clearRestoreOpsExcept(const base::Ctx& ctx, sqlite::Executor& q, std::string_view opUUID);

// ---- the write set of a restore -----------------------------------------

using KeyMap = std::map<std::string, model::DbValue>;

struct RestoreWriteRef {
  std::string Table;
  KeyMap Key;
  std::string Action;  // "update" or "delete"
  std::optional<KeyMap> AfterValues;
};

// A row a rollback writes back from its recorded before-image.
struct RestoreRowRef {
  std::string Table;
  KeyMap Key;
  std::string BeforeJSON;
};

// The row key of a key map: every registered key column present as non-empty
// text (bytes read as text); none otherwise.
[[nodiscard]] std::optional<std::string> rowKeyString(std::string_view table, const KeyMap& key);

// The existing rows a plan writes, one entry per row, in first-seen order.
[[nodiscard]] std::vector<RestoreWriteRef> restoreWriteSet(const base::Ctx& ctx, const MergePlan& plan);

// What the before hook keeps for the after hook: the write set (with the rows
// the apply changes as a side effect: numbered rows of renumbered roots, task
// change logs when they are cleared and the links of deleted tags) and each
// row's before-image by table, 0x1F, row key.
struct RestoreCapture {
  std::vector<RestoreWriteRef> writes;
  std::map<std::string, std::string> before;
};

[[nodiscard]] base::Result<RestoreCapture> captureBeforeImages(const base::Ctx& ctx, sqlite::Executor& tx,
                                                               const MergePlan& plan);
[[nodiscard]] base::Status recordApplyTx(const base::Ctx& ctx, sqlite::Executor& q, std::string_view opUUID,
                                         const std::map<std::string, std::vector<std::string>>& inserted,
                                         const RestoreCapture& capture);

// One row as a JSON object with sorted keys (bytes as text); "" when absent.
[[nodiscard]] base::Result<std::string> selectRowJSON(const base::Ctx& ctx, sqlite::Executor& tx,
                                                      std::string_view table, const KeyMap& key);
// A value map as the same JSON form.
[[nodiscard]] std::string valuesJSON(const KeyMap& values);
// A JSON value back into a column value: integers stay integers, other
// numbers are reals, true/false 1/0, objects and lists their JSON text.
[[nodiscard]] model::DbValue jsonToValue(const model::Json& v);

// The live tasks whose tag links a plan removes (task_tags deletes), sorted,
// without the tasks it soft-deletes.
[[nodiscard]] std::vector<std::string> tagAssociationHosts(const MergePlan& plan);

}  // namespace vostrel::service
