// The storage interfaces' one "not found" error. Getters return it when no
// row matches; callers test for it by identity and mostly treat it as absence.
#pragma once

#include "core/base/error.h"

namespace vostrel::repository {

inline constexpr base::ErrorKind ErrNotFound{"not found"};

}  // namespace vostrel::repository
