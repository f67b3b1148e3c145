// The ORDER BY text of a top-N list of log statistics (groups selecting
// `count` and `avg_duration_ms`): the sort, then the caller's tie-break.
#pragma once

#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::sqlite {

// "count_asc", "count_desc", "duration_asc" or "duration_desc" (groups
// without a mean duration last in both directions); any other name fails
// with "topOrderClause: unsupported sort %q".
[[nodiscard]] base::Result<std::string> topOrderClause(const base::Ctx& ctx, std::string_view sort,
                                                       std::string_view tieBreak);

}  // namespace vostrel::sqlite
