#pragma once
// Constants the folder's tests share, so that the files also compile together in one unity batch.

#include <cstdint>

#include "core/base/ctx.h"

namespace vostrel::domain {

inline const base::Ctx kCtx;
inline constexpr int64_t kMar10Utc = 1710028800000;  // 2024-03-10 00:00 UTC

}  // namespace vostrel::domain
