// The coded upgrade steps of versions 14 to 68 and the repairs they share.
// Each step takes the request context and the database and decides by itself
// (a marker in `settings`, a probe of a column or table, or touching only
// unset rows) whether its work is still to do, so it may run any number of
// times. The runner calls them in the order of codedMigrationSteps().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

class TaskRepo;

// ---- versions 14 to 39 ------------------------------------------------------------
base::Status migrateV14(const base::Ctx& ctx, Db& db);
base::Status migrateV17(const base::Ctx& ctx, Db& db);
base::Status migrateV18(const base::Ctx& ctx, Db& db);
base::Status migrateV19(const base::Ctx& ctx, Db& db);
base::Status migrateV20(const base::Ctx& ctx, Db& db);
base::Status migrateV21(const base::Ctx& ctx, Db& db);
base::Status migrateV22(const base::Ctx& ctx, Db& db);
base::Status migrateV23(const base::Ctx& ctx, Db& db);
base::Status migrateV24(const base::Ctx& ctx, Db& db);
base::Status migrateV25(const base::Ctx& ctx, Db& db);
base::Status migrateV26(const base::Ctx& ctx, Db& db);
base::Status migrateV27(const base::Ctx& ctx, Db& db);
base::Status migrateV28(const base::Ctx& ctx, Db& db);
base::Status migrateV29(const base::Ctx& ctx, Db& db);
base::Status migrateV30(const base::Ctx& ctx, Db& db);
base::Status migrateV31(const base::Ctx& ctx, Db& db);
base::Status migrateV32(const base::Ctx& ctx, Db& db);
base::Status migrateV33(const base::Ctx& ctx, Db& db);
base::Status migrateV34(const base::Ctx& ctx, Db& db);
base::Status migrateV35(const base::Ctx& ctx, Db& db);
base::Status migrateV36(const base::Ctx& ctx, Db& db);
base::Status migrateV37(const base::Ctx& ctx, Db& db);
base::Status migrateV38(const base::Ctx& ctx, Db& db);
base::Status migrateV39(const base::Ctx& ctx, Db& db);

// Estimated AI calls of the last 14 days (app zone) from the assistant's replies.
base::Status backfillAICallLog(const base::Ctx& ctx, Db& db);

// ---- versions 40 to 68 ------------------------------------------------------------
base::Status migrateV40(const base::Ctx& ctx, Db& db);
base::Status migrateV41(const base::Ctx& ctx, Db& db);
base::Status migrateV42(const base::Ctx& ctx, Db& db);
base::Status migrateV43(const base::Ctx& ctx, Db& db);
base::Status migrateV44(const base::Ctx& ctx, Db& db);
base::Status migrateV45(const base::Ctx& ctx, Db& db);
base::Status migrateV46(const base::Ctx& ctx, Db& db);
base::Status migrateV47(const base::Ctx& ctx, Db& db);
base::Status migrateV48(const base::Ctx& ctx, Db& db);
base::Status migrateV49(const base::Ctx& ctx, Db& db);
base::Status migrateV50(const base::Ctx& ctx, Db& db);
base::Status migrateV51(const base::Ctx& ctx, Db& db);
base::Status migrateV52(const base::Ctx& ctx, Db& db);
base::Status migrateV53(const base::Ctx& ctx, Db& db);
base::Status migrateV54(const base::Ctx& ctx, Db& db);
base::Status migrateV55(const base::Ctx& ctx, Db& db);
base::Status migrateV56(const base::Ctx& ctx, Db& db);
base::Status migrateV57(const base::Ctx& ctx, Db& db);
base::Status migrateV58(const base::Ctx& ctx, Db& db);
base::Status migrateV59(const base::Ctx& ctx, Db& db);
base::Status migrateV60(const base::Ctx& ctx, Db& db);
base::Status migrateV61(const base::Ctx& ctx, Db& db);
base::Status migrateV62(const base::Ctx& ctx, Db& db);
base::Status migrateV63(const base::Ctx& ctx, Db& db);
base::Status migrateV64(const base::Ctx& ctx, Db& db);
base::Status migrateV65(const base::Ctx& ctx, Db& db);
base::Status migrateV66(const base::Ctx& ctx, Db& db);
base::Status migrateV67(const base::Ctx& ctx, Db& db);
base::Status migrateV68(const base::Ctx& ctx, Db& db);

struct DisplayIDRepair {
  int64_t renumbered = 0;
  int64_t roots = 0;
};
// Gives every row that repeats a number of its root the root's next free
// number (the row with the lowest id keeps it).
base::Result<DisplayIDRepair> repairDuplicateDisplayIDs(const base::Ctx& ctx, Tx& tx);

// Old route texts of the navigation log and the page ids that replace them.
extern const std::array<std::pair<std::string_view, std::string_view>, 8> navRouteAliases;
// The time columns of each table that hold seconds in older files.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& migrationV51Columns();

// True when `inbox_task_uuid` is an identity the system learned ("observed"
// or "cloud" source naming the same uuid); read failures count as false.
bool inboxIdentityObserved(const base::Ctx& ctx, Db& db);

// The stamp repairs of version 67, sharing one clock.
base::Result<int64_t> repairLaggingRowHLC(const base::Ctx& ctx, Db& db, domain::Clock& clock);
base::Result<int64_t> stampAllParentRows(const base::Ctx& ctx, Db& db, TaskRepo& repo, domain::Clock& clock);

}  // namespace vostrel::sqlite
