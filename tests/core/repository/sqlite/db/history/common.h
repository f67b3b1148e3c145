#pragma once
// Constants the folder's tests share, so that the files also compile together in one unity batch.

#include <cstdint>

#include "core/base/ctx.h"

namespace vostrel::sqlite::history {

inline constexpr int64_t kNow = 1718000000000;  // the fixed clock: 2024-06-10 14:13:20 +08:00

}  // namespace vostrel::sqlite::history
