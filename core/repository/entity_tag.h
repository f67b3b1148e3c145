// The storage interface of tags on entities other than tasks; each edge is
// synchronised on its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/domain/tag.h"

namespace vostrel::repository {

class EntityTagRepository {
 public:
  virtual ~EntityTagRepository() = default;
  // Replaces the entity's tags (the list is normalised first); returns the
  // edges written. Task edges are refused: they travel with the task.
  [[nodiscard]] virtual base::Result<int64_t> SetEntityTags(const base::Ctx& ctx, std::string_view entityType,
                                                            std::string_view entityUUID,
                                                            const std::vector<std::string>& tagUUIDs) = 0;
  // Ordered by tag name.
  [[nodiscard]] virtual base::Result<std::vector<domain::Tag>> GetEntityTags(const base::Ctx& ctx,
                                                                             std::string_view entityType,
                                                                             std::string_view entityUUID) = 0;
  [[nodiscard]] virtual base::Result<std::map<std::string, std::vector<domain::Tag>>> GetTagsForEntities(
      const base::Ctx& ctx, std::string_view entityType, const std::vector<std::string>& entityUUIDs) = 0;
  [[nodiscard]] virtual base::Result<std::vector<std::string>> ListTaggedEntityUUIDs(const base::Ctx& ctx,
                                                                                     std::string_view entityType,
                                                                                     std::string_view tagUUID) = 0;

  [[nodiscard]] virtual base::Result<std::vector<domain::SyncEntityTagBundle>> ListPendingSyncEntityTags(
      const base::Ctx& ctx, int64_t limit) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountPendingSyncEntityTags(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Status MarkEntityTagsSynced(const base::Ctx& ctx,
                                                          const std::vector<domain::SyncedEntityTag>& acks) = 0;
  // The server's complete list of live edges; returns the rows written or deleted.
  [[nodiscard]] virtual base::Result<int64_t> ApplyEntityTagSnapshot(
      const base::Ctx& ctx, const std::vector<domain::SyncEntityTagSnapshot>& entries) = 0;
  [[nodiscard]] virtual base::Result<int64_t> MarkEntityTagsPending(const base::Ctx& ctx) = 0;
};

}  // namespace vostrel::repository
