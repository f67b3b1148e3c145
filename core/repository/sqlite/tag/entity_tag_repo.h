// Tags on entities other than tasks (teammates, …) over the main database's
// `entity_tags`: each edge carries its own stamp and sync state. Task edges are
// never written, listed, counted or marked here.
#pragma once

#include <memory>
#include <mutex>

#include "core/domain/hlc.h"
#include "core/repository/entity_tag.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/tag.h"

namespace vostrel::sqlite {

class EntityTagRepo final : public repository::EntityTagRepository {
 public:
  // `tags` records when tags were last used; it may be null.
  EntityTagRepo(std::shared_ptr<Db> db, std::shared_ptr<repository::TagUsageRecorder> tags)
      : db_(std::move(db)), tags_(std::move(tags)) {}

  base::Result<int64_t> SetEntityTags(const base::Ctx& ctx, std::string_view entityType, std::string_view entityUUID,
                                      const std::vector<std::string>& tagUUIDs) override;
  base::Result<std::vector<domain::Tag>> GetEntityTags(const base::Ctx& ctx, std::string_view entityType,
                                                       std::string_view entityUUID) override;
  base::Result<std::map<std::string, std::vector<domain::Tag>>> GetTagsForEntities(
      const base::Ctx& ctx, std::string_view entityType, const std::vector<std::string>& entityUUIDs) override;
  base::Result<std::vector<std::string>> ListTaggedEntityUUIDs(const base::Ctx& ctx, std::string_view entityType,
                                                               std::string_view tagUUID) override;
  base::Result<std::vector<domain::SyncEntityTagBundle>> ListPendingSyncEntityTags(const base::Ctx& ctx,
                                                                                   int64_t limit) override;
  base::Result<int64_t> CountPendingSyncEntityTags(const base::Ctx& ctx) override;
  base::Status MarkEntityTagsSynced(const base::Ctx& ctx, const std::vector<domain::SyncedEntityTag>& acks) override;
  base::Result<int64_t> ApplyEntityTagSnapshot(const base::Ctx& ctx,
                                               const std::vector<domain::SyncEntityTagSnapshot>& entries) override;
  base::Result<int64_t> MarkEntityTagsPending(const base::Ctx& ctx) override;

  // The repository's own clock, seeded from the newest stamp of non-task edges.
  base::Result<std::shared_ptr<domain::Clock>> clockOf(const base::Ctx& ctx);

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<repository::TagUsageRecorder> tags_;
  std::mutex clockMu_;
  std::shared_ptr<domain::Clock> clock_;
};

// Inside a transaction: the edge made live (revived when it exists) and pending.
[[nodiscard]] base::Status upsertEntityTagTx(const base::Ctx& ctx, Executor& tx, std::string_view entityType,
                                             std::string_view entityUUID, std::string_view tagUUID,
                                             const domain::HLC& stamp, int64_t atMs);
// Inside a transaction: the edge made a pending tombstone.
[[nodiscard]] base::Status tombstoneEntityTagTx(const base::Ctx& ctx, Executor& tx, std::string_view entityType,
                                                std::string_view entityUUID, std::string_view tagUUID,
                                                const domain::HLC& stamp, int64_t atMs);

}  // namespace vostrel::sqlite
