// Small questions about a database's layout.
#pragma once

#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// True when the table has at least one column (a missing table has none).
[[nodiscard]] base::Result<bool> tableExists(const base::Ctx& ctx, Executor& db, std::string_view table);
[[nodiscard]] base::Result<bool> tableHasColumn(const base::Ctx& ctx, Executor& db, std::string_view table,
                                                std::string_view column);
// Whether the tag-edge table exists; a failed query counts as no.
[[nodiscard]] bool hasEntityTagsTable(Executor& db);

}  // namespace vostrel::sqlite
