// The three stored forms of a task's tag set kept in step: the task edges of
// `entity_tags` (the truth), the `task_tags` mirror and the "tag_uuids" field
// stamp. All functions here work inside the caller's transaction.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// A tag set names a tag that has no live row (never made here, or deleted).
inline constexpr base::ErrorKind ErrTagMissing{"标签不存在或已被删除，请刷新后重试"};

// Sets the stamp and update time of the task's live edges.
[[nodiscard]] base::Status restampLiveTaskTagEdgesTx(const base::Ctx& ctx, Executor& tx, std::string_view taskUUID,
                                                     const domain::HLC& stamp, int64_t nowMs);
// Makes exactly the listed tags live edges of the task under the stamp; every
// other edge of the task becomes a tombstone under it. The task row is not touched.
[[nodiscard]] base::Status replaceTaskTagEdgesTx(const base::Ctx& ctx, Executor& tx, std::string_view taskUUID,
                                                 const std::vector<std::string>& tagUUIDs, const domain::HLC& stamp,
                                                 int64_t nowMs);
// Rewrites the task's mirror rows; a repeated uuid fails on the pair index.
[[nodiscard]] base::Status mirrorTaskTagsTx(const base::Ctx& ctx, Executor& tx, std::string_view taskUUID,
                                            const std::vector<std::string>& tagUUIDs, int64_t createdAtMs);
// Fails with ErrTagMissing when a listed tag has no live row; tags in
// `alreadyOn` (edges the task holds now) pass as they are.
[[nodiscard]] base::Status checkTagsLiveTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& tagUUIDs,
                                           const std::vector<std::string>& alreadyOn);
// The same uuids, each the same number of times.
[[nodiscard]] bool sameTagSet(const std::vector<std::string>& a, const std::vector<std::string>& b);
// At open: brings edges, mirror and field stamps of every tagged task back into
// step (the mirror decides the live set); returns the number of tasks repaired.
[[nodiscard]] base::Result<int64_t> reconcileTaskTagEdges(const base::Ctx& ctx, Db& db);

// A task's `field_hlc` text as key -> stamp text ("" and "null" give none).
[[nodiscard]] base::Result<std::map<std::string, std::string>> decodeFieldStamps(std::string_view text);
// Compact JSON, keys in ascending order.
[[nodiscard]] std::string encodeFieldStamps(const std::map<std::string, std::string>& stamps);

}  // namespace vostrel::sqlite
