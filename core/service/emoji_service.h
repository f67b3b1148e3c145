// Emojis of tasks and the recently used emojis. Emojis stay on this device:
// their edits request no cloud push.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/task.h"
#include "core/repository/tag.h"
#include "core/repository/task_repository.h"
#include "core/service/changelog_writer.h"
#include "core/service/ports.h"

namespace vostrel::service {

// The emojis in stored order joined by ", ".
[[nodiscard]] std::string TaskEmojisText(const std::vector<domain::TaskEmoji>& emojis);

class EmojiService {
 public:
  struct Deps {
    std::shared_ptr<repository::TaskRecordStore> tasks;
    std::shared_ptr<repository::TagRepository> tags;
    std::shared_ptr<SettingStore> settings;      // may be null
    std::shared_ptr<ChangeLogWriter> changeLog;  // null: entries inserted at once
  };
  explicit EmojiService(Deps deps);

  [[nodiscard]] base::Result<std::vector<domain::TaskEmoji>> GetTaskEmojis(const base::Ctx& ctx,
                                                                           std::string_view taskUUID);
  // Replaces the task's emojis, in display order.
  [[nodiscard]] base::Status SetTaskEmojis(const base::Ctx& ctx, std::string_view taskUUID,
                                           const std::vector<std::string>& emojis);
  // `limit` when in 1..50, else the recent-list setting.
  [[nodiscard]] base::Result<std::vector<std::string>> ListRecentEmojis(const base::Ctx& ctx, int64_t limit);
  [[nodiscard]] base::Status RecordEmojiUsage(const base::Ctx& ctx, const std::vector<std::string>& emojis);
  // Each task on its own: its emojis plus `add` minus `remove`; no change-log
  // entry. A task that does not exist is skipped; any other error is a failure.
  [[nodiscard]] BatchOutcome BatchUpdateTaskEmojis(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                                                   const std::vector<std::string>& add,
                                                   const std::vector<std::string>& remove);

 private:
  Deps d_;
};

}  // namespace vostrel::service
