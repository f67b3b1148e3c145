// The clock and calendar questions of the core. Every time is stored as Unix
// milliseconds; every calendar question is answered in the app zone, a fixed
// offset set at start-up (daylight saving never applies).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/base/ctx.h"
#include "core/model/time.h"

namespace vostrel::domain {

// The wall clock; a context may carry a replacement (tests, replays).
using WallClock = std::function<std::chrono::system_clock::time_point()>;
[[nodiscard]] base::Ctx WithWallClock(const base::Ctx& ctx, WallClock clock);
[[nodiscard]] std::chrono::system_clock::time_point WallNow(const base::Ctx& ctx);

// The zone named "app" at AppOffsetMinutes; UTC itself for offset 0.
[[nodiscard]] model::Zone AppZone();
[[nodiscard]] model::Zone LocationFromCtx(const base::Ctx& ctx);

// A stored number read as a time (seconds below 100000000000, else
// milliseconds), in the process's local zone. Never fails.
[[nodiscard]] model::Time TimeOf(const base::Ctx& ctx, int64_t n);
// The current time in Unix milliseconds: the storage form of "now".
[[nodiscard]] int64_t NowStorage(const base::Ctx& ctx);
[[nodiscard]] model::Time NowInAppTZ(const base::Ctx& ctx);
// 00:00:00.000 of today's date in the app zone.
[[nodiscard]] model::Time TodayMidnightInAppTZ(const base::Ctx& ctx);
// 23:59:59.000 of the date that `t` falls on in the app zone.
[[nodiscard]] model::Time EndOfDayInAppTZ(const model::Time& t);

}  // namespace vostrel::domain
