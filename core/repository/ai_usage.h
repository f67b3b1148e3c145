// The storage interfaces of what the assistant costs and how it behaves: model
// calls, requests, balance readings and the chosen provider.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/funcs.h"
#include "core/domain/logs.h"
#include "core/domain/logstats.h"
#include "core/domain/secrets.h"

namespace vostrel::repository {

class AICallRepository {
 public:
  virtual ~AICallRepository() = default;
  [[nodiscard]] virtual base::Status Record(const base::Ctx& ctx, domain::AICallLog& log) = 0;
  // Day index (0 to 13 from `since`) -> successful calls.
  [[nodiscard]] virtual base::Result<std::map<int64_t, int64_t>> GetWeeklyAICalls(const base::Ctx& ctx,
                                                                                  int64_t since) = 0;
};

class AIRequestLogRepository {
 public:
  virtual ~AIRequestLogRepository() = default;
  [[nodiscard]] virtual base::Status Append(const base::Ctx& ctx, domain::AIRequestLog& log) = 0;
  // A bound of 0 is no bound; a cursor of 0 and 0 starts at the newest row.
  [[nodiscard]] virtual base::Result<std::vector<domain::AIRequestLog>> List(const base::Ctx& ctx, int64_t since,
                                                                             int64_t until, int64_t limit,
                                                                             int64_t cursorTs, int64_t cursorID) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::AISceneStat>> TopScenes(const base::Ctx& ctx, int64_t since,
                                                                                 int64_t until, int64_t limit,
                                                                                 const domain::TopSort& sort) = 0;
};

class BalanceRepository {
 public:
  virtual ~BalanceRepository() = default;
  [[nodiscard]] virtual base::Status Append(const base::Ctx& ctx, std::string_view provider, std::string_view currency,
                                            std::string_view total) = 0;
  // False (and nothing written) when the latest reading is the same.
  [[nodiscard]] virtual base::Result<bool> AppendIfChanged(const base::Ctx& ctx, std::string_view provider,
                                                           std::string_view currency, std::string_view total) = 0;
  // 0 for a provider without readings.
  [[nodiscard]] virtual base::Result<int64_t> LatestCreatedAt(const base::Ctx& ctx, std::string_view provider) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::BalanceSnapshot>> List(const base::Ctx& ctx, int64_t since,
                                                                                int64_t until, int64_t limit,
                                                                                int64_t cursorTs, int64_t cursorID) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::BalanceSnapshot>> ListByRange(const base::Ctx& ctx,
                                                                                       std::string_view provider,
                                                                                       int64_t since,
                                                                                       int64_t until) = 0;
};

class AIConfigRepository {
 public:
  virtual ~AIConfigRepository() = default;
  // ErrNotFound before the key was ever stored.
  [[nodiscard]] virtual base::Result<domain::AIConfig> Get(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Status Upsert(const base::Ctx& ctx, std::string_view provider, std::string_view apiKey,
                                            std::string_view model) = 0;
};

}  // namespace vostrel::repository
