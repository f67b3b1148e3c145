#include "core/ffi/logs_common.h"

#include <chrono>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"

namespace vostrel::ffi {

std::string AppToday(const base::Ctx& ctx) {
  const model::Civil c = domain::NowInAppTZ(ctx).Reading();
  return base::Sprintf("%04d-%02d-%02d", c.year, static_cast<int64_t>(c.month), static_cast<int64_t>(c.day));
}

int64_t AppDaysAgoMs(const base::Ctx& ctx, int days) {
  const model::Time now = domain::NowInAppTZ(ctx);
  const model::Civil c = now.Reading();
  using namespace std::chrono;
  const year_month_day ymd{
      sys_days(year_month_day{year(static_cast<int>(c.year)), month(static_cast<unsigned>(c.month)),
                              day(static_cast<unsigned>(c.day))}) -
      std::chrono::days(days)};
  return model::Time::Date(int(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                           static_cast<int>(unsigned(ymd.day())), c.hour, c.minute, c.second, c.nanosecond,
                           now.Location())
      .UnixMilli();
}

}  // namespace vostrel::ffi
