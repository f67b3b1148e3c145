/*
 * Works out calendar dates in the app time zone and builds the daily log clean-up on them.
 * CleanupDaily compares AppToday with the date stored in the settings, then a background task
 * turns the retention days into a cutoff with AppDaysAgoMs and deletes before it. The stored date
 * changes only after a successful delete, so a failed run does not block the next one.
 */
#include "core/ffi/logs_common.h"

#include <chrono>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

std::string AppToday(const base::Ctx& ctx) {
  const model::Civil c = domain::NowInAppTZ(ctx).Reading();
  return base::Sprintf("%04d-%02d-%02d", c.year, static_cast<int64_t>(c.month), static_cast<int64_t>(c.day));
}

int64_t AppDaysAgoMs(const base::Ctx& ctx, int days) {
  const model::Time now = domain::NowInAppTZ(ctx);
  const model::Civil c = now.Reading();
  using namespace std::chrono;
  // Going through sys_days makes month and year ends roll over: 2024-03-01 minus 1 day is
  // 2024-02-29. The clock time is added back afterwards, so these are calendar days and not blocks
  // of 24 hours.
  const year_month_day ymd{
      sys_days(year_month_day{year(static_cast<int>(c.year)), month(static_cast<unsigned>(c.month)),
                              day(static_cast<unsigned>(c.day))}) -
      std::chrono::days(days)};
  return model::Time::Date(int(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                           static_cast<int>(unsigned(ymd.day())), c.hour, c.minute, c.second, c.nanosecond,
                           now.Location())
      .UnixMilli();
}

void CleanupDaily(const base::Ctx& ctx, const std::shared_ptr<service::SettingStore>& settings, TaskGroup& tasks,
                  DailyCleanup job) {
  const auto log = tclog::WithContext(ctx);
  // An owned copy for the log lines of the task, which can outlive this call. job.dateKey stays a
  // view inside the task, so its text must live at least as long.
  const std::string name(job.name);
  const std::string today = AppToday(ctx);
  if (settings) {
    auto last = settings->GetByKey(ctx, job.dateKey);
    if (last && last->Value == today) {
      log.Info(name + " cleanup: already done today, skipping");
      return;
    }
    // A key that was never stored is the first run and goes on to the clean-up.
    if (!last && !last.error().is(repository::ErrNotFound)) {
      log.Warn(name + " cleanup: cannot read last cleanup date, skipping", "error", last.error().message());
      return;
    }
  }
  log.Info(name + " cleanup: starting background cleanup", "retention_days", static_cast<int64_t>(job.retentionDays));
  (void)tasks.Go(ctx, [settings, today, name, job = std::move(job)](const base::Ctx& c) {
    auto [tc, cancel] = c.withTimeout(std::chrono::seconds(60));
    const auto log = tclog::WithContext(c);
    const int64_t cutoff = AppDaysAgoMs(c, job.retentionDays);
    auto n = job.deleteBefore(tc, cutoff);
    if (!n) {
      log.Error(name + " cleanup: delete failed", "error", n.error().message());
    } else {
      log.Info(name + " cleanup: done", "deleted", *n, "cutoff", cutoff);
      if (settings)
        if (auto s = settings->SetValue(tc, job.dateKey, today); !s)
          log.Warn(name + " cleanup: failed to record cleanup date", "error", s.error().message());
    }
    cancel();
  });
}

}  // namespace vostrel::ffi
