/*
 * Reads and edits the emojis of tasks through the tag repository and logs failures with the
 * request's context. A single edit also records a change-log entry made from the texts before and
 * after, so it reads the old emojis ahead of the write. The batch edit instead gives
 * RunBatchSetEdit callbacks to check, read and write each task.
 */
#include "core/service/emoji_service.h"

#include <set>
#include <utility>

#include "core/repository/errors.h"
#include "core/service/tag_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {
namespace {

// Both sides of a change-log entry pass through here, so they compare as plain text. An empty list
// gives an empty string, and one item has no separator.
std::string joinTexts(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

std::string TaskEmojisText(const std::vector<domain::TaskEmoji>& emojis) {
  std::vector<std::string> items;
  items.reserve(emojis.size());
  for (const auto& e : emojis) items.push_back(e.Emoji);
  return joinTexts(items);
}

EmojiService::EmojiService(Deps deps) : d_(std::move(deps)) {
  // Fills in a writer over the same task store, so SetTaskEmojis can use changeLog without a null
  // check.
  if (!d_.changeLog) d_.changeLog = std::make_shared<ChangeLogWriter>(d_.tasks, "task_service");
}

base::Result<std::vector<domain::TaskEmoji>> EmojiService::GetTaskEmojis(const base::Ctx& ctx,
                                                                         std::string_view taskUUID) {
  auto r = d_.tags->GetTaskEmojis(ctx, taskUUID);
  if (!r) tclog::WithContext(ctx).Error("task_service get task emojis failed", "uuid", taskUUID, "error", r.error());
  return r;
}

base::Status EmojiService::SetTaskEmojis(const base::Ctx& ctx, std::string_view taskUUID,
                                         const std::vector<std::string>& emojis) {
  auto log = tclog::WithContext(ctx);
  // Read first, because the write replaces the list. A failure here costs only the change-log
  // entry; the edit still goes ahead.
  auto before = d_.tags->GetTaskEmojis(ctx, taskUUID);
  if (!before)
    log.Warn("task_service set task emojis get old emojis failed", "uuid", taskUUID, "error", before.error());
  if (auto s = d_.tags->SetTaskEmojis(ctx, taskUUID, emojis); !s) {
    log.Error("task_service set task emojis failed", "uuid", taskUUID, "error", s.error());
    return s;
  }
  if (!before) return {};
  std::string oldText = TaskEmojisText(*before);
  std::string newText = joinTexts(emojis);
  // Order counts: going from "a, b" to "b, a" is logged, while setting the same list again writes
  // no entry.
  if (oldText != newText) {
    d_.changeLog->Log(
        ctx, domain::NewEntityChangeLog(
                 ctx, "task", std::string(taskUUID),
                 {domain::ChangeEntry{.Field = "emojis", .Old = std::move(oldText), .New = std::move(newText)}},
                 "manual", "user"));
  }
  return {};
}

base::Result<std::vector<std::string>> EmojiService::ListRecentEmojis(const base::Ctx& ctx, int64_t limit) {
  // A limit out of range is replaced, not clamped: 0 and kMaxClientRecentLimit + 1 both give the
  // configured number, not 1 or the maximum.
  const int64_t n = (limit >= 1 && limit <= kMaxClientRecentLimit) ? limit : RecentTagLimit(ctx, d_.settings.get());
  auto r = d_.tags->ListRecentEmojis(ctx, n);
  if (!r) tclog::WithContext(ctx).Error("task_service list recent emojis failed", "error", r.error());
  return r;
}

base::Status EmojiService::RecordEmojiUsage(const base::Ctx& ctx, const std::vector<std::string>& emojis) {
  auto s = d_.tags->RecordEmojiUsage(ctx, emojis);
  if (!s) tclog::WithContext(ctx).Error("task_service record emoji usage failed", "error", s.error());
  return s;
}

BatchOutcome EmojiService::BatchUpdateTaskEmojis(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                                                 const std::vector<std::string>& add,
                                                 const std::vector<std::string>& remove) {
  // The callbacks capture ctx and this service by reference, so they must not be kept beyond this
  // call.
  return RunBatchSetEdit(
      ctx, taskUUIDs, add, remove,
      {.op = "BatchUpdateTaskEmojis",
       .noun = "emojis",
       .countKey = "newEmojiCount",
       .exists = [&](const std::string& uuid) -> base::Status {
         // The error is passed on unchanged, so a missing task can still be told from another
         // failure.
         if (auto task = d_.tasks->GetByUUID(ctx, uuid); !task) return base::Fail(task.error());
         return {};
       },
       .current = [&](const std::string& uuid) -> base::Result<std::vector<std::string>> {
         auto emojis = d_.tags->GetTaskEmojis(ctx, uuid);
         if (!emojis) return base::Fail(emojis.error());
         std::vector<std::string> list;
         for (const auto& e : *emojis) list.push_back(e.Emoji);
         return list;
       },
       .set = [&](const std::string& uuid,
                  const std::vector<std::string>& next) { return d_.tags->SetTaskEmojis(ctx, uuid, next); }});
}

}  // namespace vostrel::service
