// The interface's navigation events (pages entered and left, controls used):
// written one by one in the background, read back as pages and statistics,
// exported as one line of JSON, kept 100 days.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/logs.h"
#include "core/domain/logstats.h"
#include "core/ffi/task_group.h"
#include "core/repository/activity.h"
#include "core/service/ports.h"

namespace vostrel::ffi {

struct NavLogPage {
  std::vector<domain::NavLog> logs;
  bool hasMore = false;
};

struct NavLogStats {
  std::vector<domain::NavLogStat> Top;
  std::vector<domain::NavLogDailyCount> Daily;
};

class NavLogService {
 public:
  // Background writes and the clean-up run in `tasks`, which shut-down drains.
  NavLogService(std::shared_ptr<repository::NavLogRepository> repo, std::shared_ptr<service::SettingStore> settings,
                std::shared_ptr<TaskGroup> tasks);

  void WriteAsync(const base::Ctx& ctx, domain::NavLog record);
  [[nodiscard]] base::Result<NavLogPage> GetPage(const base::Ctx& ctx, repository::NavLogQuery q);
  [[nodiscard]] base::Result<NavLogStats> GetStats(const base::Ctx& ctx, int64_t since, int64_t until, int64_t topN);
  void CleanupIfNeeded(const base::Ctx& ctx);
  [[nodiscard]] base::Result<std::string> ExportEntryAsSingleLineJSON(const base::Ctx& ctx, std::string_view uuid);

 private:
  std::shared_ptr<repository::NavLogRepository> repo_;
  std::shared_ptr<service::SettingStore> settings_;
  std::shared_ptr<TaskGroup> tasks_;
};

// The extra text as it goes into an export: none for blank text, an object or
// array compacted, anything else as a JSON string of the stored text.
[[nodiscard]] std::optional<std::string> InlineExtra(std::string_view extra);

}  // namespace vostrel::ffi
