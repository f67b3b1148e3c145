#pragma once
// Constants the folder's tests share, so that the files also compile together in one unity batch.

#include <cstdint>

#include "core/base/ctx.h"

namespace vostrel::sqlite {

inline const base::Ctx kCtx;

}  // namespace vostrel::sqlite
