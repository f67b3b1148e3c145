#pragma once
// Constants the folder's tests share, so that the files also compile together in one unity batch.

#include <cstdint>

#include "core/base/ctx.h"

namespace vostrel::sqlite {

inline constexpr int64_t kDay = 86400000;

}  // namespace vostrel::sqlite
