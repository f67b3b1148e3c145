// Small helpers shared by the call log and the navigation log.
#pragma once

#include <cstdint>
#include <string>

#include <functional>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/ffi/task_group.h"
#include "core/service/ports.h"

namespace vostrel::ffi {

// Today in the app time zone as YYYY-MM-DD.
[[nodiscard]] std::string AppToday(const base::Ctx& ctx);
// Now in the app time zone minus `days` calendar days, as epoch ms.
[[nodiscard]] int64_t AppDaysAgoMs(const base::Ctx& ctx, int days);

// The rows of one log page: 50 for 0 or below, at most 200.
[[nodiscard]] inline int64_t PageLimit(int64_t limit) {
  return limit <= 0 ? 50 : (limit > 200 ? 200 : limit);
}

// A log's clean-up at most once a day: when the date in `dateKey` is not
// today, deletes (in the background, within 60 s) the rows older than
// `retentionDays` and records today; a failed delete is tried again at the
// next start. The lines start with `name` ("navlog", "cos upload log").
struct DailyCleanup {
  std::string_view name;
  std::string_view dateKey;
  int retentionDays = 100;
  std::function<base::Result<int64_t>(const base::Ctx&, int64_t cutoffMs)> deleteBefore;
};
void CleanupDaily(const base::Ctx& ctx, const std::shared_ptr<service::SettingStore>& settings, TaskGroup& tasks,
                  DailyCleanup job);

inline constexpr int64_t kMaxQueryWindowMs = 31536000000;  // 365 days

}  // namespace vostrel::ffi
