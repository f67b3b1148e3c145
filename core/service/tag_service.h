// The user's tags and the tags of tasks: create, look up, rename and
// recolour, delete, the recent list and the search, one task's tag set, batch
// edits over many tasks, and the assistant's tag suggestion. The tag
// repository owns the rows, edges, counts and sync stamps; this layer adds the
// list limits, the rename rules, the change-log entries and the cloud pushes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/results.h"
#include "core/domain/tag.h"
#include "core/repository/tag.h"
#include "core/repository/task_repository.h"
#include "core/service/changelog_writer.h"
#include "core/service/ports.h"

namespace vostrel::service {

inline constexpr int64_t kDefaultRecentTagLimit = 16;
inline constexpr int64_t kMaxClientRecentLimit = 50;

// `recent_tag_count` when it is a whole number of at least 8 (at most 32), else 16.
[[nodiscard]] int64_t RecentTagLimit(const base::Ctx& ctx, SettingStore* settings);
// A client limit in 1..50 overrides the setting's.
[[nodiscard]] int64_t EffectiveRecentLimit(int64_t settingLimit, std::optional<int64_t> clientLimit);
// Names in byte order joined by ", ".
[[nodiscard]] std::string JoinTagNames(const std::vector<domain::Tag>& tags);

struct TagLookup {
  bool Created = false;
  domain::Tag Tag;
};

class TagService {
 public:
  struct Deps {
    std::shared_ptr<repository::TaskRecordStore> tasks;
    std::shared_ptr<repository::TagRepository> tags;
    std::shared_ptr<SettingStore> settings;      // may be null
    std::shared_ptr<ChangeLogWriter> changeLog;  // null: entries inserted at once
    std::shared_ptr<CloudPush> cloudPush;        // may be null
  };
  explicit TagService(Deps deps);

  // Set at start-up; without one GenerateTaskTags fails.
  void SetTagSuggester(std::shared_ptr<TagSuggester> suggester);

  [[nodiscard]] base::Result<std::vector<domain::Tag>> ListTags(const base::Ctx& ctx);
  [[nodiscard]] base::Result<domain::Tag> GetTagByName(const base::Ctx& ctx, std::string_view name);
  // A name already taken returns that tag (and records no creation).
  [[nodiscard]] base::Result<domain::Tag> CreateTag(const base::Ctx& ctx, std::string_view name,
                                                    std::string_view color);
  [[nodiscard]] base::Result<TagLookup> GetOrCreateTagByName(const base::Ctx& ctx, std::string_view name,
                                                             std::string_view color);
  // Trimmed name and colour, neither empty; the name unused by any other tag
  // regardless of letter case. Returns the tag as stored.
  [[nodiscard]] base::Result<domain::Tag> UpdateTag(const base::Ctx& ctx, std::string_view uuid, std::string_view name,
                                                    std::string_view color);
  // An unknown id is no error.
  [[nodiscard]] base::Status DeleteTag(const base::Ctx& ctx, int64_t id);
  [[nodiscard]] base::Status UpdateTagsLastUsed(const base::Ctx& ctx, const std::vector<std::string>& uuids);
  [[nodiscard]] base::Result<std::vector<domain::Tag>> ListRecentTags(const base::Ctx& ctx,
                                                                      std::optional<int64_t> clientLimit);
  [[nodiscard]] base::Result<std::vector<domain::TagMatch>> SearchTags(const base::Ctx& ctx, std::string_view query,
                                                                       std::optional<int64_t> clientLimit);

  [[nodiscard]] base::Result<std::vector<domain::Tag>> GetTaskTags(const base::Ctx& ctx, std::string_view taskUUID);
  [[nodiscard]] base::Status SetTaskTags(const base::Ctx& ctx, std::string_view taskUUID,
                                         const std::vector<std::string>& tagUUIDs);
  // Each task on its own: its tags plus `add` minus `remove` (removal wins).
  // A task that does not exist is skipped; any other error is a failure.
  [[nodiscard]] BatchOutcome BatchUpdateTaskTags(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                                                 const std::vector<std::string>& add,
                                                 const std::vector<std::string>& remove);

  // Suggested names for a live task; nothing is stored.
  [[nodiscard]] base::Result<GenerateTaskTagsResult> GenerateTaskTags(const base::Ctx& ctx, std::string_view taskUUID,
                                                                      bool regenerate);

 private:
  BatchOutcome editTaskTagSets(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                               const std::vector<std::string>& add, const std::vector<std::string>& remove);
  void logTagChange(const base::Ctx& ctx, std::string_view entityType, std::string uuid,
                    std::vector<domain::ChangeEntry> changes);
  void logCreation(const base::Ctx& ctx, const domain::Tag& tag);
  void requestCloudPush(const base::Ctx& ctx);

  Deps d_;
  mutable std::mutex mu_;
  std::shared_ptr<TagSuggester> suggester_;
};

}  // namespace vostrel::service
