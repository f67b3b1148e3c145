// The named refusals of task dependencies, for callers that test for them.
#pragma once

#include "core/base/error.h"

namespace vostrel::service {

inline constexpr base::ErrorKind ErrDependencySelf{"任务不能依赖自己"};
inline constexpr base::ErrorKind ErrDependencyCycle{"该依赖会形成循环，已拒绝"};

}  // namespace vostrel::service
