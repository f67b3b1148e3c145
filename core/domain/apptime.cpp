/*
 * Answers time questions from one source, WallNow, which prefers the clock carried by the context,
 * and reads calendar dates in the zone built from the process-wide offset.
 */
#include "core/domain/apptime.h"
#include "core/base/clock.h"

#include "core/domain/appenv.h"

namespace vostrel::domain {
namespace {
constexpr const char* kWallClockKey = "domain.wall_clock";
}

base::Ctx WithWallClock(const base::Ctx& ctx, WallClock clock) {
  return ctx.withValue(kWallClockKey, std::move(clock));
}

std::chrono::system_clock::time_point WallNow(const base::Ctx& ctx) {
  // An empty clock in the context counts as none; calling it would throw.
  if (const auto* clock = ctx.valueAs<WallClock>(kWallClockKey); clock && *clock) return (*clock)();
  return base::WallClockNow();
}

model::Zone AppZone() {
  const int minutes = AppOffsetMinutes();
  if (minutes == 0) return model::Zone::UTC();
  // Zone::Fixed is given seconds: 330 minutes become 19800.
  return model::Zone::Fixed("app", minutes * 60);
}

model::Zone LocationFromCtx(const base::Ctx&) {
  return AppZone();
}

model::Time TimeOf(const base::Ctx&, int64_t n) {
  return model::TimeOfNumber(n, model::Zone::Local());
}

int64_t NowStorage(const base::Ctx& ctx) {
  return model::Time::FromSys(WallNow(ctx)).UnixMilli();
}

model::Time NowInAppTZ(const base::Ctx& ctx) {
  return model::Time::FromSys(WallNow(ctx), LocationFromCtx(ctx));
}

model::Time TodayMidnightInAppTZ(const base::Ctx& ctx) {
  // Read once, so year, month and day belong to the same instant.
  const model::Time now = NowInAppTZ(ctx);
  const model::Civil c = now.Reading();
  return model::Time::Date(c.year, c.month, c.day, 0, 0, 0, 0, now.Location());
}

model::Time EndOfDayInAppTZ(const model::Time& t) {
  const model::Zone zone = AppZone();
  // Moved into the app zone before the date is taken: at offset 60, 23:30 UTC reads 00:30 on the
  // next day, and that day's end is returned.
  const model::Civil c = t.In(zone).Reading();
  return model::Time::Date(c.year, c.month, c.day, 23, 59, 59, 0, zone);
}

}  // namespace vostrel::domain
