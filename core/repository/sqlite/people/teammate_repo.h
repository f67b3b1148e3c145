// Teammates (table `teammates`) over SQLite. Every local edit takes a stamp
// from the repository's own hybrid clock (seeded from tasks, tags, tag
// tombstones and teammates), a fresh change id and the pending state; the
// sync writes each run in one transaction.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/comment_clock.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/teammate.h"

namespace vostrel::sqlite {

class TeammateRepo final : public repository::TeammateRepository {
 public:
  // `now` is the clock's time source in Unix ms (the system clock when empty).
  explicit TeammateRepo(std::shared_ptr<Db> db, domain::Clock::NowFunc now = {});

  base::Result<domain::Teammate> CreateTeammate(const base::Ctx& ctx, std::string nickname, std::string email,
                                                std::string accountID, std::string uuid) override;
  base::Result<domain::Teammate> GetTeammateByUUID(const base::Ctx& ctx, std::string_view uuid) override;
  base::Result<domain::Teammate> GetTeammateByAccountID(const base::Ctx& ctx, std::string_view accountID) override;
  base::Result<std::vector<domain::Teammate>> ListTeammates(const base::Ctx& ctx) override;
  base::Result<std::vector<domain::TeammateMatch>> SearchTeammates(const base::Ctx& ctx,
                                                                   std::string_view query) override;
  base::Status UpdateLastUsed(const base::Ctx& ctx, std::string_view uuid) override;
  base::Status UpdateTeammate(const base::Ctx& ctx, std::string_view uuid, std::string_view nickname,
                              std::string_view email, std::string_view phone) override;
  base::Status UpdateTeammateRemark(const base::Ctx& ctx, std::string_view uuid, std::string_view remark) override;
  base::Result<std::map<std::string, domain::TeammateMatch>> GetWorkloadStats(const base::Ctx& ctx) override;

  base::Result<std::vector<domain::SyncTeammateBundle>> ListPendingSyncTeammates(const base::Ctx& ctx,
                                                                                 int limit) override;
  base::Result<int64_t> CountPendingSyncTeammates(const base::Ctx& ctx) override;
  base::Status MarkTeammatesSynced(const base::Ctx& ctx, const std::vector<domain::SyncedTeammate>& items) override;
  base::Result<int64_t> MarkTeammatesPendingExcept(const base::Ctx& ctx, const std::vector<std::string>& keep) override;
  base::Result<int64_t> ApplyTeammateSnapshot(const base::Ctx& ctx,
                                              const std::vector<domain::SyncTeammateSnapshot>& items) override;

  [[nodiscard]] base::Result<std::shared_ptr<domain::Clock>> clockOf(const base::Ctx& ctx);

 private:
  struct Stamp {
    domain::HLC hlc;
    std::string changeID;
  };
  base::Result<Stamp> nextStamp(const base::Ctx& ctx);
  base::Status updateStamped(const base::Ctx& ctx, std::string_view uuid, std::string_view sets, Binds data,
                             std::string_view failMsg, std::string_view noRowsMsg);

  std::shared_ptr<Db> db_;
  LazyClock clock_;
};

// Frees an account id for the row `uuid`: every other row holding it loses it.
[[nodiscard]] base::Status clearAccountIDOfOtherTx(const base::Ctx& ctx, Tx& tx, std::string_view accountID,
                                                   std::string_view uuid);

}  // namespace vostrel::sqlite
