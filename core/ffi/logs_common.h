// Small helpers shared by the call log and the navigation log.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/ctx.h"

namespace vostrel::ffi {

// Today in the app time zone as YYYY-MM-DD.
[[nodiscard]] std::string AppToday(const base::Ctx& ctx);
// Now in the app time zone minus `days` calendar days, as epoch ms.
[[nodiscard]] int64_t AppDaysAgoMs(const base::Ctx& ctx, int days);

inline constexpr int64_t kMaxQueryWindowMs = 31536000000;  // 365 days

}  // namespace vostrel::ffi
