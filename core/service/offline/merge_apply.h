// Writing a merge plan into the live database in one transaction, with the
// caller's hooks inside it, and marking tasks pending for upload.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"
#include "core/service/offline/merge_plan.h"

namespace vostrel::service {

// Table -> row keys of the rows the apply really inserted.
using InsertedRows = std::map<std::string, std::vector<std::string>>;

using TxHook = std::function<base::Status(const base::Ctx&, sqlite::Tx&)>;
// Called with a step's name before the step runs; an error aborts there (tests only).
using StepProbe = std::function<base::Status(std::string_view)>;
using AfterHook = std::function<base::Status(const base::Ctx&, sqlite::Tx&, const InsertedRows&)>;

[[nodiscard]] base::Result<InsertedRows> ApplyMergePlanWithHooks(const base::Ctx& ctx, sqlite::Db& db,
                                                                 const MergePlan& plan, const TxHook& before,
                                                                 const AfterHook& after, const TxHook& selfCheck,
                                                                 const StepProbe& probe = {});

// The restore's checks before its merge may commit: soft-deleted tasks are
// deleted, revived ones live, and no live candidate sits under a deleted parent.
[[nodiscard]] base::Status restoreSelfCheck(const base::Ctx& ctx, sqlite::Executor& tx, const MergePlan& plan);
// The number of live tasks among the candidates whose tree parent is deleted,
// and a sample suffix naming one such pair.
[[nodiscard]] base::Result<std::pair<int64_t, std::string>> countLiveUnderDeletedParent(
    const base::Ctx& ctx, sqlite::Executor& tx, const std::vector<std::string>& uuids);

// Marks the tasks and their live dependencies pending in one transaction
// (sqlite::markPending).
[[nodiscard]] base::Status MarkPendingUUIDs(const base::Ctx& ctx, sqlite::Db& db,
                                            const std::vector<std::string>& uuids);

// Rolls up the parents and roots above the tasks a merge or its undo wrote
// (and the parents they left), deepest first, stamping non-root parents with
// a clock above every stored stamp, except those in `pushedLater`, which the
// round stamps pending itself when their segment's push comes.
[[nodiscard]] base::Status rollUpMergedTasksTx(const base::Ctx& ctx, sqlite::Executor& tx,
                                               std::vector<std::string> tasks,
                                               const std::set<std::string>& pushedLater = {});

// Each tag's task_count from its links to live tasks.
[[nodiscard]] base::Status recomputeTagCountsTx(const base::Ctx& ctx, sqlite::Executor& tx,
                                                const std::set<std::string>& tagUUIDs);

// The fixed order in which planned inserts are written.
[[nodiscard]] const std::vector<std::string>& applyInsertOrder();

}  // namespace vostrel::service
