// The teammates that tasks are assigned to: the storage port of the teammate
// service, the change-log reads and the cloud sync engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/domain/results.h"
#include "core/domain/teammate.h"

namespace vostrel::repository {

class TeammateRepository {
 public:
  virtual ~TeammateRepository() = default;

  // An empty uuid gets a new one. A teammate already holding the account id
  // is returned instead of a second row.
  [[nodiscard]] virtual base::Result<domain::Teammate> CreateTeammate(const base::Ctx& ctx, std::string nickname,
                                                                      std::string email, std::string accountID,
                                                                      std::string uuid) = 0;
  // ErrNotFound when none.
  [[nodiscard]] virtual base::Result<domain::Teammate> GetTeammateByUUID(const base::Ctx& ctx,
                                                                         std::string_view uuid) = 0;
  [[nodiscard]] virtual base::Result<domain::Teammate> GetTeammateByAccountID(const base::Ctx& ctx,
                                                                              std::string_view accountID) = 0;
  // Every teammate with its workload and pinyin keys: recently used first,
  // then by task count, then newest row first.
  [[nodiscard]] virtual base::Result<std::vector<domain::Teammate>> ListTeammates(const base::Ctx& ctx) = 0;
  // Nickname or account id containing the trimmed query; at most 20.
  [[nodiscard]] virtual base::Result<std::vector<domain::TeammateMatch>> SearchTeammates(const base::Ctx& ctx,
                                                                                         std::string_view query) = 0;
  // A use mark; not synchronised.
  [[nodiscard]] virtual base::Status UpdateLastUsed(const base::Ctx& ctx, std::string_view uuid) = 0;
  // ErrNotFound when no teammate has the uuid.
  [[nodiscard]] virtual base::Status UpdateTeammate(const base::Ctx& ctx, std::string_view uuid,
                                                    std::string_view nickname, std::string_view email,
                                                    std::string_view phone) = 0;
  [[nodiscard]] virtual base::Status UpdateTeammateRemark(const base::Ctx& ctx, std::string_view uuid,
                                                          std::string_view remark) = 0;
  // Teammate uuid -> task count and workload.
  [[nodiscard]] virtual base::Result<std::map<std::string, domain::TeammateMatch>> GetWorkloadStats(
      const base::Ctx& ctx) = 0;

  // Sync: pending rows oldest stamp first (all when limit <= 0).
  [[nodiscard]] virtual base::Result<std::vector<domain::SyncTeammateBundle>> ListPendingSyncTeammates(
      const base::Ctx& ctx, int limit) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountPendingSyncTeammates(const base::Ctx& ctx) = 0;
  // Rows still holding the pushed change id take the server's version.
  [[nodiscard]] virtual base::Status MarkTeammatesSynced(const base::Ctx& ctx,
                                                         const std::vector<domain::SyncedTeammate>& items) = 0;
  // Every row not pending and not listed becomes pending; the rows marked.
  [[nodiscard]] virtual base::Result<int64_t> MarkTeammatesPendingExcept(const base::Ctx& ctx,
                                                                         const std::vector<std::string>& keep) = 0;
  // Items with a later stamp than the local row are written; the rows written
  // (nothing is written when it fails).
  [[nodiscard]] virtual base::Result<int64_t> ApplyTeammateSnapshot(
      const base::Ctx& ctx, const std::vector<domain::SyncTeammateSnapshot>& items) = 0;
};

}  // namespace vostrel::repository
