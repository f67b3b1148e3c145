// Tags over the main database: tag records with their tombstones and counts,
// the stamped tag sets of tasks, the tag search, task emojis and the tag side
// of synchronisation. One object is shared by every caller of the core.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/tag.h"

namespace vostrel::sqlite {

// Every candidate "<name>-2" … "<name>-50" is taken.
inline constexpr base::ErrorKind ErrTagSuffixesExhausted{"tag name suffixes exhausted"};

class TagRepo final : public repository::TagRepository {
 public:
  explicit TagRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}

  base::Result<domain::Tag> CreateTag(const base::Ctx& ctx, std::string_view name, std::string_view color) override;
  base::Result<domain::Tag> GetTagByID(const base::Ctx& ctx, int64_t id) override;
  base::Result<domain::Tag> GetTagByName(const base::Ctx& ctx, std::string_view name) override;
  base::Result<domain::Tag> GetTagByUUID(const base::Ctx& ctx, std::string_view uuid) override;
  base::Result<std::vector<domain::Tag>> ListTags(const base::Ctx& ctx) override;
  // The same tags in the same order without their pinyin sort keys, for
  // matching by name: the keys cost a transliterator's set-up and a pass per tag.
  base::Result<std::vector<domain::Tag>> ListTagsForMatching(const base::Ctx& ctx);
  base::Result<std::vector<domain::Tag>> ListRecentTags(
      const base::Ctx& ctx, const std::vector<repository::TagQueryOption>& opts = {}) override;
  base::Status UpdateTag(const base::Ctx& ctx, std::string_view uuid, std::string_view name,
                         std::string_view color) override;
  base::Status DeleteTag(const base::Ctx& ctx, int64_t id) override;
  base::Result<int64_t> RecomputeAllTagCounts(const base::Ctx& ctx) override;
  base::Status UpdateTagsLastUsed(const base::Ctx& ctx, const std::vector<std::string>& uuids) override;
  base::Result<std::map<std::string, int64_t>> GetTagDistribution(const base::Ctx& ctx) override;

  base::Result<std::vector<domain::TagMatch>> SearchTags(
      const base::Ctx& ctx, std::string_view query, const std::vector<repository::TagQueryOption>& opts = {}) override;

  base::Status SetTaskTags(const base::Ctx& ctx, std::string_view taskUUID,
                           const std::vector<std::string>& tagUUIDs) override;
  base::Result<std::vector<domain::Tag>> GetTaskTags(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<std::map<std::string, std::vector<domain::Tag>>> GetTagsForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) override;
  base::Result<std::map<std::string, std::vector<std::string>>> GetTagNamesForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) override;
  base::Result<std::map<std::string, std::vector<std::string>>> GetTagNamesForLiveTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) override;
  base::Result<std::optional<std::map<std::string, std::vector<domain::Tag>>>> GetTagsForSubtree(
      const base::Ctx& ctx, std::string_view rootUUID) override;

  base::Result<std::vector<domain::TaskEmoji>> GetTaskEmojis(const base::Ctx& ctx, std::string_view taskUUID) override;
  base::Result<std::map<std::string, std::vector<domain::TaskEmoji>>> GetEmojisForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) override;
  base::Result<std::optional<std::map<std::string, std::vector<domain::TaskEmoji>>>> GetEmojisForSubtree(
      const base::Ctx& ctx, std::string_view rootUUID) override;
  base::Status SetTaskEmojis(const base::Ctx& ctx, std::string_view taskUUID,
                             const std::vector<std::string>& emojis) override;
  base::Result<std::vector<std::string>> ListRecentEmojis(const base::Ctx& ctx, int64_t limit) override;
  base::Status RecordEmojiUsage(const base::Ctx& ctx, const std::vector<std::string>& emojis) override;

  base::Result<std::vector<domain::SyncTagBundle>> ListPendingSyncTags(const base::Ctx& ctx, int64_t limit) override;
  base::Result<int64_t> CountPendingSyncTags(const base::Ctx& ctx) override;
  base::Status MarkTagsSynced(const base::Ctx& ctx, const std::vector<domain::SyncedTag>& acks) override;
  base::Result<int64_t> ApplyTagSnapshot(const base::Ctx& ctx,
                                         const std::vector<domain::SyncTagSnapshot>& entries) override;
  base::Result<int64_t> MarkTaggedTasksPending(const base::Ctx& ctx) override;

  // The repository clock, made on first use: seeded from the highest stamp of
  // tasks, tags and tag tombstones, on the device's node id.
  base::Result<std::shared_ptr<domain::Clock>> clockOf(const base::Ctx& ctx);

  // Inside a caller's transaction. A new stamp later than the task row's and
  // its "tag_uuids" stamp; the zero stamp when the task does not exist.
  base::Result<domain::HLC> nextTaskTagSetStampTx(const base::Ctx& ctx, Executor& tx, domain::Clock& clock,
                                                  std::string_view taskUUID);
  // Writes "tag_uuids" into the task's field stamps and makes the task pending
  // under the stamp with a new change id (updated_at stays).
  base::Status applyTaskTagSetStampTx(const base::Ctx& ctx, Executor& tx, std::string_view taskUUID,
                                      std::string_view stampText, const domain::HLC& stamp);
  // Gives the task's current tag set a new stamp (live edges, field, row).
  base::Status restampTaskTagSetTx(const base::Ctx& ctx, Executor& tx, domain::Clock& clock, std::string_view taskUUID);
  base::Status InTagSetBatch(const base::Ctx& ctx, const std::function<base::Status()>& fn) override;

 private:
  // True when the task has a tree row, so that its ancestry holds every task below it.
  base::Result<bool> inTree(const base::Ctx& ctx, std::string_view taskUUID);
  base::Status applyTombstoneTx(const base::Ctx& ctx, Executor& tx, domain::Clock& clock, std::string_view uuid,
                                std::string_view name, std::string_view color, const domain::HLC& stamp,
                                int64_t deletedAtMs, std::string_view changeID);
  base::Result<std::string> resolveNameCollisionTx(const base::Ctx& ctx, Executor& tx, domain::Clock& clock,
                                                   std::string_view name, std::string_view uuid);
  base::Result<std::string> resolveNameCollisionForAdjudicationTx(const base::Ctx& ctx, Executor& tx,
                                                                  domain::Clock& clock, std::string_view name,
                                                                  std::string_view uuid);

  std::shared_ptr<Db> db_;
  // The tags whose counts the open batch refreshes at its end, and the thread
  // that runs it (other threads refresh their own at once).
  std::mutex batchMu_;
  std::optional<std::thread::id> batchThread_;
  std::set<std::string> batchTouched_;
  std::mutex clockMu_;
  std::shared_ptr<domain::Clock> clock_;
};

// The clock's next stamp after observing `floor`, and never below it: a floor
// the clock refuses to observe (far ahead of the wall clock) is passed by one
// counter step, carried into the milliseconds at the counter's end.
[[nodiscard]] domain::HLC stampAfter(const base::Ctx& ctx, domain::Clock& clock, const domain::HLC& floor);

// Recomputes `task_count` of the listed tags inside the caller's transaction:
// distinct live tasks on a live task edge (archived tasks count).
[[nodiscard]] base::Status refreshTagCountsTx(const base::Ctx& ctx, Executor& tx,
                                              const std::vector<std::string>& tagUUIDs);
// True while the file's triggers keep every `task_count` in step with the
// edges and tasks (made at open, with a full recount, by `keepTagCounts`).
[[nodiscard]] base::Result<bool> tagCountsKept(const base::Ctx& ctx, Executor& db);
// At open: makes the counting triggers and recounts every tag in one
// transaction when any trigger is missing or different; nothing otherwise.
[[nodiscard]] base::Status keepTagCounts(const base::Ctx& ctx, Db& db);
// Rewrites every wrong `task_count` (from the task-tag mirror when the edge
// table does not exist yet); returns the number of tags changed.
[[nodiscard]] base::Result<int64_t> recomputeAllTagCounts(const base::Ctx& ctx, Executor& db);
// A duplicated-key refusal of the database (also recognised by its text).
[[nodiscard]] bool isUniqueConstraintErr(const base::Ctx& ctx, const base::Error* err);
// The first "<name>-<n>" (n from 2 to 50) that no tag but the two left out holds.
[[nodiscard]] base::Result<std::string> freeSuffixedNameTx(const base::Ctx& ctx, Executor& tx, std::string_view name,
                                                           std::string_view skipUUID1, std::string_view skipUUID2);

}  // namespace vostrel::sqlite
