// The storage interface of tags: tag records, the tag sets of tasks, the tag
// search, task emojis and the tag side of synchronisation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/domain/results.h"
#include "core/domain/tag.h"
#include "core/domain/task.h"
#include "core/repository/params.h"

namespace vostrel::repository {

// The one write that repositories of other tagged entities need.
class TagUsageRecorder {
 public:
  virtual ~TagUsageRecorder() = default;
  // Sets the local last-used time of the listed tags to now (never synchronised).
  [[nodiscard]] virtual base::Status UpdateTagsLastUsed(const base::Ctx& ctx,
                                                        const std::vector<std::string>& uuids) = 0;
};

class TagRepository : public TagUsageRecorder {
 public:
  // Records. A name already taken returns the tag holding it.
  [[nodiscard]] virtual base::Result<domain::Tag> CreateTag(const base::Ctx& ctx, std::string_view name,
                                                            std::string_view color) = 0;
  // ErrNotFound when no tag matches.
  [[nodiscard]] virtual base::Result<domain::Tag> GetTagByID(const base::Ctx& ctx, int64_t id) = 0;
  [[nodiscard]] virtual base::Result<domain::Tag> GetTagByName(const base::Ctx& ctx, std::string_view name) = 0;
  [[nodiscard]] virtual base::Result<domain::Tag> GetTagByUUID(const base::Ctx& ctx, std::string_view uuid) = 0;
  // By name, each with its pinyin sort key.
  [[nodiscard]] virtual base::Result<std::vector<domain::Tag>> ListTags(const base::Ctx& ctx) = 0;
  // Used tags, most recent first (16 without a limit option).
  [[nodiscard]] virtual base::Result<std::vector<domain::Tag>> ListRecentTags(
      const base::Ctx& ctx, const std::vector<TagQueryOption>& opts = {}) = 0;
  // ErrNotFound for an unknown uuid; a name held by another tag fails on its unique index.
  [[nodiscard]] virtual base::Status UpdateTag(const base::Ctx& ctx, std::string_view uuid, std::string_view name,
                                               std::string_view color) = 0;
  // Moves the tag to a pending tombstone and drops its edges; a missing id is no error.
  [[nodiscard]] virtual base::Status DeleteTag(const base::Ctx& ctx, int64_t id) = 0;
  // The number of tags whose stored count was wrong.
  [[nodiscard]] virtual base::Result<int64_t> RecomputeAllTagCounts(const base::Ctx& ctx) = 0;
  // Tag name -> live tasks carrying it (archived ones only when the request asks).
  [[nodiscard]] virtual base::Result<std::map<std::string, int64_t>> GetTagDistribution(const base::Ctx& ctx) = 0;

  // Search: by name, and by full pinyin or first letters for a Latin query.
  [[nodiscard]] virtual base::Result<std::vector<domain::TagMatch>> SearchTags(
      const base::Ctx& ctx, std::string_view query, const std::vector<TagQueryOption>& opts = {}) = 0;

  // Runs `fn` as one transaction in which the tag sets it writes refresh the
  // tags' task counts once, at its end, rather than one set at a time.
  [[nodiscard]] virtual base::Status InTagSetBatch(const base::Ctx&, const std::function<base::Status()>& fn) {
    return fn();
  }
  // The tag set of a task, stamped as one synchronised field of the task.
  [[nodiscard]] virtual base::Status SetTaskTags(const base::Ctx& ctx, std::string_view taskUUID,
                                                 const std::vector<std::string>& tagUUIDs) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::Tag>> GetTaskTags(const base::Ctx& ctx,
                                                                           std::string_view taskUUID) = 0;
  // Task uuid -> its tags; soft-deleted and untagged tasks have no entry.
  [[nodiscard]] virtual base::Result<std::map<std::string, std::vector<domain::Tag>>> GetTagsForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) = 0;
  // The tags' names alone, in the same order, for readers that need no more.
  [[nodiscard]] virtual base::Result<std::map<std::string, std::vector<std::string>>> GetTagNamesForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) {
    auto tags = GetTagsForTasks(ctx, taskUUIDs);
    if (!tags) return base::Fail(tags.error());
    std::map<std::string, std::vector<std::string>> out;
    for (auto& [task, list] : *tags) {
      auto& names = out[task];
      for (auto& t : list) names.push_back(std::move(t.Name));
    }
    return out;
  }
  // The same for tasks the caller has just read live: the tasks' rows are not
  // read again, so a task deleted since keeps its names in the answer.
  [[nodiscard]] virtual base::Result<std::map<std::string, std::vector<std::string>>> GetTagNamesForLiveTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) {
    return GetTagNamesForTasks(ctx, taskUUIDs);
  }
  // The same for a task and every task below it, read through the tree rather
  // than from a list of uuids. None when the store cannot, or the task has no
  // tree row (what lies below it is found by parent links alone): ask by list.
  [[nodiscard]] virtual base::Result<std::optional<std::map<std::string, std::vector<domain::Tag>>>> GetTagsForSubtree(
      const base::Ctx& /*ctx*/, std::string_view /*rootUUID*/) {
    return std::nullopt;
  }

  // Emojis of tasks (local only) and the recently used ones.
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskEmoji>> GetTaskEmojis(const base::Ctx& ctx,
                                                                                   std::string_view taskUUID) = 0;
  [[nodiscard]] virtual base::Result<std::map<std::string, std::vector<domain::TaskEmoji>>> GetEmojisForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) = 0;
  // The same through the tree, as GetTagsForSubtree.
  [[nodiscard]] virtual base::Result<std::optional<std::map<std::string, std::vector<domain::TaskEmoji>>>>
  GetEmojisForSubtree(const base::Ctx& /*ctx*/, std::string_view /*rootUUID*/) {
    return std::nullopt;
  }
  [[nodiscard]] virtual base::Status SetTaskEmojis(const base::Ctx& ctx, std::string_view taskUUID,
                                                   const std::vector<std::string>& emojis) = 0;
  [[nodiscard]] virtual base::Result<std::vector<std::string>> ListRecentEmojis(const base::Ctx& ctx,
                                                                                int64_t limit) = 0;
  [[nodiscard]] virtual base::Status RecordEmojiUsage(const base::Ctx& ctx, const std::vector<std::string>& emojis) = 0;

  // Synchronisation of tags and tag tombstones.
  [[nodiscard]] virtual base::Result<std::vector<domain::SyncTagBundle>> ListPendingSyncTags(const base::Ctx& ctx,
                                                                                             int64_t limit) = 0;
  [[nodiscard]] virtual base::Result<int64_t> CountPendingSyncTags(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Status MarkTagsSynced(const base::Ctx& ctx,
                                                    const std::vector<domain::SyncedTag>& acks) = 0;
  [[nodiscard]] virtual base::Result<int64_t> ApplyTagSnapshot(const base::Ctx& ctx,
                                                               const std::vector<domain::SyncTagSnapshot>& entries) = 0;
  [[nodiscard]] virtual base::Result<int64_t> MarkTaggedTasksPending(const base::Ctx& ctx) = 0;
};

}  // namespace vostrel::repository
