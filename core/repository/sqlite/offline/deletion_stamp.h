// Deletions that must reach the cloud, written inside the caller's
// transaction: the row's deletion, a fresh sync stamp above every stored one
// (from a clock seeded in that transaction), pending state and a change id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

struct DepRef {
  std::string UUID;
  std::string TaskUUID;
  std::string DependsOnUUID;
};

// A clock above the highest stamp of tasks, dependencies and comments.
[[nodiscard]] base::Result<std::unique_ptr<domain::Clock>> syncClockTx(const base::Ctx& ctx, Executor& tx);
// The device's node id; made (8 characters) and stored when missing.
[[nodiscard]] base::Result<std::string> syncNodeIDTx(const base::Ctx& ctx, Executor& tx);

// deleted_at of each task (none: NULL) and the stamp of its deleted_at_ms field.
[[nodiscard]] base::Status stampDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids,
                                           std::optional<int64_t> deletedAtMs);
// deleted_at only; each uuid must change exactly one row.
[[nodiscard]] base::Status SetDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids,
                                         std::optional<int64_t> deletedAtMs);
[[nodiscard]] base::Status StampDependencyDeletionTx(const base::Ctx& ctx, Executor& tx,
                                                     const std::vector<DepRef>& deps, int64_t deletedAtMs);
[[nodiscard]] base::Status StampCommentDeletionTx(const base::Ctx& ctx, Executor& tx,
                                                  const std::vector<std::string>& uuids);
// Each existing tag becomes a tombstone; the tag and its edges go.
[[nodiscard]] base::Status StampTagDeletionTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids,
                                              int64_t deletedAtMs);

}  // namespace vostrel::sqlite
