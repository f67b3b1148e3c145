/*
 * Runs the tag operations on top of the tag repository and adds logging, cloud push requests and
 * change log entries. Creating, updating or deleting a tag and setting a task's tags follow one
 * pattern: read the old state, write, request a push, then record what changed. The old state has
 * to be read first, since the write replaces it. Batch edits go through SetTaskTags for each task,
 * inside one repository transaction. The tag suggester can be replaced at run time and is the one
 * member guarded by the mutex here.
 */
#include "core/service/tag_service.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include "core/base/gofmt.h"
#include "core/repository/errors.h"
#include "core/service/text.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {
namespace {

// The two bounds act differently on the stored setting: a value below 8 is discarded for the
// default, while one above 32 is cut to 32. So 7 gives the default, 8 stays 8 and 40 becomes 32.
constexpr int64_t kMinSettingLimit = 8;
constexpr int64_t kMaxSettingLimit = 32;

// A decimal integer as strconv.Atoi reads it.
std::optional<int64_t> parseInt(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing characters or an overflow make the whole text invalid, so "16px" is not read as 16.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Never fails: a missing store, a failed read and an unusable value each end in the default with a
// warning, so tag lists still work without the setting.
int64_t RecentTagLimit(const base::Ctx& ctx, SettingStore* settings) {
  auto log = tclog::WithContext(ctx);
  if (!settings) {
    log.Warn("GP-DEBUG-2973 getRecentTagLimit settingRepo is nil, using default 16");
    return kDefaultRecentTagLimit;
  }
  auto s = settings->GetByKey(ctx, "recent_tag_count");
  if (!s) {
    log.Warn("GP-DEBUG-2973 getRecentTagLimit GetByKey failed, using default 16", "error", s.error());
    return kDefaultRecentTagLimit;
  }
  if (auto v = parseInt(s->Value); v && *v >= kMinSettingLimit) {
    const int64_t n = std::min(*v, kMaxSettingLimit);
    log.Info("GP-DEBUG-2973 getRecentTagLimit OK", "rawValue", s->Value, "parsed", n);
    return n;
  }
  log.Warn("GP-DEBUG-2973 getRecentTagLimit parse/clamp failed, using default 16", "rawValue", s->Value);
  return kDefaultRecentTagLimit;
}

int64_t EffectiveRecentLimit(int64_t settingLimit, std::optional<int64_t> clientLimit) {
  // A client limit outside the range is ignored, not clamped, so 0 falls back to the setting. A
  // valid one replaces the setting entirely and may be lower than the setting's minimum of 8.
  if (clientLimit && *clientLimit >= 1 && *clientLimit <= kMaxClientRecentLimit) return *clientLimit;
  return settingLimit;
}

// Sorting makes the text independent of the order the tags arrive in: "ui" and "bug" give "bug,
// ui" either way. SetTaskTags relies on this to compare two tag sets as strings.
std::string JoinTagNames(const std::vector<domain::Tag>& tags) {
  std::vector<std::string_view> names;
  names.reserve(tags.size());
  for (const auto& t : tags) names.push_back(t.Name);
  std::sort(names.begin(), names.end());
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

TagService::TagService(Deps deps) : d_(std::move(deps)) {
  // Fills in a writer only when the caller supplied none. It has to read d_.tasks, because deps
  // has already been moved from.
  if (!d_.changeLog) d_.changeLog = std::make_shared<ChangeLogWriter>(d_.tasks, "task_service");
}

void TagService::SetTagSuggester(std::shared_ptr<TagSuggester> suggester) {
  // GenerateTaskTags takes the same lock to copy the pointer, so a swap cannot collide with that
  // read.
  std::lock_guard lk(mu_);
  suggester_ = std::move(suggester);
}

void TagService::requestCloudPush(const base::Ctx& ctx) {
  // Cloud push is optional; without it the request does nothing.
  if (d_.cloudPush) d_.cloudPush->Request(ctx);
}

void TagService::logTagChange(const base::Ctx& ctx, std::string_view entityType, std::string uuid,
                              std::vector<domain::ChangeEntry> changes) {
  d_.changeLog->Log(ctx,
                    domain::NewEntityChangeLog(ctx, entityType, std::move(uuid), std::move(changes), "manual", "user"));
}

// Both entries carry only a new value, since a created tag has no earlier name or color.
void TagService::logCreation(const base::Ctx& ctx, const domain::Tag& tag) {
  logTagChange(
      ctx, "tag", tag.UUID,
      {domain::ChangeEntry{.Field = "name", .New = tag.Name}, domain::ChangeEntry{.Field = "color", .New = tag.Color}});
}

base::Result<std::vector<domain::Tag>> TagService::ListTags(const base::Ctx& ctx) {
  auto r = d_.tags->ListTags(ctx);
  if (!r) tclog::WithContext(ctx).Error("task_service list tags failed", "error", r.error());
  return r;
}

base::Result<domain::Tag> TagService::GetTagByName(const base::Ctx& ctx, std::string_view name) {
  auto r = d_.tags->GetTagByName(ctx, name);
  // A name that does not exist is logged as an error too. GetOrCreateTagByName asks the repository
  // directly, so an expected miss does not end up in the error log there.
  if (!r) tclog::WithContext(ctx).Error("task_service get tag by name failed", "name", name, "error", r.error());
  return r;
}

base::Result<domain::Tag> TagService::CreateTag(const base::Ctx& ctx, std::string_view name, std::string_view color) {
  // This lookup only decides whether a creation entry is written later; it does not stop the
  // create. If it fails for another reason than a missing tag, the work goes on with a warning.
  auto pre = d_.tags->GetTagByName(ctx, name);
  if (!pre && !pre.error().is(repository::ErrNotFound)) {
    tclog::WithContext(ctx).Warn("task_service create tag pre-check failed (changelog may be inaccurate)", "name", name,
                                 "error", pre.error());
  }
  auto tag = d_.tags->CreateTag(ctx, name, color);
  if (!tag) {
    tclog::WithContext(ctx).Error("task_service create tag failed", "name", name, "error", tag.error());
    return tag;
  }
  requestCloudPush(ctx);
  // No entry is written when the name already existed before the call, even if the repository
  // returned a tag successfully.
  if (!pre) logCreation(ctx, *tag);
  return tag;
}

base::Result<TagLookup> TagService::GetOrCreateTagByName(const base::Ctx& ctx, std::string_view name,
                                                         std::string_view color) {
  auto found = d_.tags->GetTagByName(ctx, name);
  // The flag is false for a tag that was already there, which is returned as stored: the color
  // argument is not applied to it.
  if (found) return TagLookup{false, std::move(*found)};
  // Only a definite "not found" leads to a create. After any other lookup error it is unknown
  // whether the tag exists, so the error is returned.
  if (!found.error().is(repository::ErrNotFound)) {
    tclog::WithContext(ctx).Error("task_service get or create tag: lookup failed", "name", name, "error",
                                  found.error());
    return base::Fail(found.error());
  }
  auto tag = d_.tags->CreateTag(ctx, name, color);
  if (!tag) {
    tclog::WithContext(ctx).Error("task_service get or create tag: create failed", "name", name, "error", tag.error());
    return base::Fail(tag.error());
  }
  requestCloudPush(ctx);
  logCreation(ctx, *tag);
  return TagLookup{true, std::move(*tag)};
}

// Saves a new name and color after checking that no other tag uses the name. The result is re-read
// from the repository, and the change log compares that stored state with the old one, so an
// update that alters nothing leaves no entry.
base::Result<domain::Tag> TagService::UpdateTag(const base::Ctx& ctx, std::string_view uuid, std::string_view name,
                                                std::string_view color) {
  const std::string newName(text::TrimSpace(name));
  const std::string newColor(text::TrimSpace(color));
  if (newName.empty()) return base::Fail("tag name is empty");
  if (newColor.empty()) return base::Fail("tag color is empty");

  auto all = d_.tags->ListTags(ctx);
  if (!all) {
    tclog::WithContext(ctx).Error("task_service update tag list tags failed", "error", all.error());
    return base::Fail(all.error());
  }
  // Both stay empty if the uuid is not in the list.
  std::string oldName, oldColor;
  const std::string wanted = text::ToLower(newName);
  for (const auto& t : *all) {
    if (t.UUID == uuid) {
      oldName = t.Name;
      oldColor = t.Color;
      // The tag's own row is left out of the name check, so changing "ui" to "UI" is allowed.
      continue;
    }
    // Names are compared trimmed and in lower case: with a tag "Bug" in the list, renaming another
    // tag to " bug " is refused.
    if (text::ToLower(text::TrimSpace(t.Name)) == wanted) {
      return base::Fail(base::Sprintf("tag name %q is already used by %s", newName, t.UUID));
    }
  }
  if (auto s = d_.tags->UpdateTag(ctx, uuid, newName, newColor); !s) {
    tclog::WithContext(ctx).Error("task_service update tag failed", "uuid", uuid, "error", s.error());
    return base::Fail(s.error());
  }
  // Requested before the re-read, so a failed re-read does not hold back the push. In that case
  // the caller gets the error although the update is already stored.
  requestCloudPush(ctx);
  auto after = d_.tags->GetTagByUUID(ctx, uuid);
  if (!after) {
    tclog::WithContext(ctx).Error("task_service update tag re-read failed", "uuid", uuid, "error", after.error());
    return after;
  }
  std::vector<domain::ChangeEntry> changes;
  if (after->Name != oldName) changes.push_back({.Field = "name", .Old = oldName, .New = after->Name});
  if (after->Color != oldColor) changes.push_back({.Field = "color", .Old = oldColor, .New = after->Color});
  if (!changes.empty()) logTagChange(ctx, "tag", std::string(uuid), std::move(changes));
  tclog::WithContext(ctx).Info("DEBUG-3824 TaskService.UpdateTag", "uuid", uuid, "name", newName, "color", newColor);
  return after;
}

base::Status TagService::DeleteTag(const base::Ctx& ctx, int64_t id) {
  // The uuid and name are needed for the change log and cannot be read once the tag is gone.
  auto before = d_.tags->GetTagByID(ctx, id);
  // A missing tag is not an error at this point. The delete still runs and its result decides;
  // there is just nothing to log afterwards.
  if (!before && !before.error().is(repository::ErrNotFound)) {
    tclog::WithContext(ctx).Error("task_service delete tag get failed", "id", id, "error", before.error());
    return base::Fail(before.error());
  }
  if (auto s = d_.tags->DeleteTag(ctx, id); !s) {
    tclog::WithContext(ctx).Error("task_service delete tag failed", "id", id, "error", s.error());
    return s;
  }
  requestCloudPush(ctx);
  if (before) logTagChange(ctx, "tag", before->UUID, {domain::ChangeEntry{.Field = "deleted", .Old = before->Name}});
  tclog::WithContext(ctx).Info("DEBUG-3790 TaskService.DeleteTag", "id", id);
  return {};
}

// Unlike the other writes, this one requests no cloud push and leaves no change log entry.
base::Status TagService::UpdateTagsLastUsed(const base::Ctx& ctx, const std::vector<std::string>& uuids) {
  auto s = d_.tags->UpdateTagsLastUsed(ctx, uuids);
  if (!s) tclog::WithContext(ctx).Error("task_service update tags last used failed", "error", s.error());
  return s;
}

base::Result<std::vector<domain::Tag>> TagService::ListRecentTags(const base::Ctx& ctx,
                                                                  std::optional<int64_t> clientLimit) {
  auto log = tclog::WithContext(ctx);
  const int64_t settingLimit = RecentTagLimit(ctx, d_.settings.get());
  log.Info("GP-DEBUG-2973 ListRecentTags BEFORE repo call", "settingLimit", settingLimit, "clientLimit",
           clientLimit.value_or(0));
  const int64_t limit = EffectiveRecentLimit(settingLimit, clientLimit);
  // Repeats the range test of EffectiveRecentLimit for the log line only. Change both together, or
  // the message will no longer fit the limit in use.
  if (clientLimit && *clientLimit >= 1 && *clientLimit <= kMaxClientRecentLimit) {
    log.Info("GP-DEBUG-2973 ListRecentTags clientLimit overrides setting", "effectiveLimit", limit);
  }
  auto r = d_.tags->ListRecentTags(ctx, {repository::WithLimit(limit)});
  if (!r) {
    log.Error("task_service list recent tags failed", "error", r.error());
    return r;
  }
  log.Info("GP-DEBUG-2973 ListRecentTags result", "effectiveLimit", limit, "resultCount",
           static_cast<int64_t>(r->size()));
  return r;
}

base::Result<std::vector<domain::TagMatch>> TagService::SearchTags(const base::Ctx& ctx, std::string_view query,
                                                                   std::optional<int64_t> clientLimit) {
  // Search results are capped by the same setting and client override as the recent list.
  const int64_t limit = EffectiveRecentLimit(RecentTagLimit(ctx, d_.settings.get()), clientLimit);
  auto r = d_.tags->SearchTags(ctx, query, {repository::WithLimit(limit)});
  if (!r) tclog::WithContext(ctx).Error("task_service search tags failed", "query", query, "error", r.error());
  return r;
}

base::Result<std::vector<domain::Tag>> TagService::GetTaskTags(const base::Ctx& ctx, std::string_view taskUUID) {
  auto r = d_.tags->GetTaskTags(ctx, taskUUID);
  if (!r) tclog::WithContext(ctx).Error("task_service get task tags failed", "uuid", taskUUID, "error", r.error());
  return r;
}

base::Status TagService::SetTaskTags(const base::Ctx& ctx, std::string_view taskUUID,
                                     const std::vector<std::string>& tagUUIDs) {
  auto log = tclog::WithContext(ctx);
  auto before = d_.tags->GetTaskTags(ctx, taskUUID);
  // Without the old tags the write still goes ahead, but no change entry can be built afterwards.
  if (!before) log.Warn("task_service set task tags get old tags failed", "uuid", taskUUID, "error", before.error());
  if (auto s = d_.tags->SetTaskTags(ctx, taskUUID, tagUUIDs); !s) {
    log.Error("task_service set task tags failed", "uuid", taskUUID, "error", s.error());
    return s;
  }
  requestCloudPush(ctx);
  auto after = d_.tags->GetTaskTags(ctx, taskUUID);
  if (!after) {
    log.Warn("task_service set task tags get new tags failed", "uuid", taskUUID, "error", after.error());
    // The tags are already stored, so a failed re-read costs only the change entry and the call
    // still succeeds.
    return {};
  }
  if (!before) return {};
  std::string oldText = JoinTagNames(*before);
  std::string newText = JoinTagNames(*after);
  // Compares names, not uuids. Passing the same tags in another order gives equal texts and no
  // entry, though the push has been requested by then.
  if (oldText != newText) {
    logTagChange(ctx, "task", std::string(taskUUID),
                 {domain::ChangeEntry{.Field = "tags", .Old = std::move(oldText), .New = std::move(newText)}});
  }
  return {};
}

// One transaction for the whole batch: one commit, and the tags' counts
// refreshed once instead of after every task.
BatchOutcome TagService::BatchUpdateTaskTags(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                                             const std::vector<std::string>& add,
                                             const std::vector<std::string>& remove) {
  BatchOutcome out;
  auto st = d_.tags->InTagSetBatch(ctx, [&]() -> base::Status {
    // Failures of single tasks are kept in out, and the callback itself reports success, so one
    // bad task does not make the callback abort the others.
    out = editTaskTagSets(ctx, taskUUIDs, add, remove);
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error("BatchUpdateTaskTags commit failed", "error", st.error());
    // The counts gathered inside the batch no longer hold when the batch as a whole fails, so
    // every requested task is listed with the error and Updated returns to 0.
    for (const auto& uuid : taskUUIDs) out.Failures.push_back({uuid, st.error().message()});
    out.Updated = 0;
  }
  return out;
}

BatchOutcome TagService::editTaskTagSets(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                                         const std::vector<std::string>& add, const std::vector<std::string>& remove) {
  // RunBatchSetEdit gets the task-specific steps as callbacks: check the task, read its current
  // tag uuids, store the new set. Storing goes through SetTaskTags instead of the repository, so
  // each task gets its own change entry. The callbacks capture local arguments by reference and
  // must not be kept beyond this call.
  return RunBatchSetEdit(ctx, taskUUIDs, add, remove,
                         {.op = "BatchUpdateTaskTags",
                          .noun = "tags",
                          .countKey = "newTagCount",
                          .exists = [&](const std::string& uuid) -> base::Status {
                            if (auto task = d_.tasks->GetByUUID(ctx, uuid); !task) return base::Fail(task.error());
                            return {};
                          },
                          .current = [&](const std::string& uuid) -> base::Result<std::vector<std::string>> {
                            auto tags = d_.tags->GetTaskTags(ctx, uuid);
                            if (!tags) return base::Fail(tags.error());
                            std::vector<std::string> ids;
                            for (const auto& t : *tags) ids.push_back(t.UUID);
                            return ids;
                          },
                          .set = [&](const std::string& uuid,
                                     const std::vector<std::string>& next) { return SetTaskTags(ctx, uuid, next); }});
}

// Asks the suggester for tags that fit a task and returns its answer. Nothing is attached to the
// task here; that is left to the caller.
base::Result<GenerateTaskTagsResult> TagService::GenerateTaskTags(const base::Ctx& ctx, std::string_view taskUUID,
                                                                  bool regenerate) {
  auto log = tclog::WithContext(ctx);
  log.Info("GenerateTaskTags", "taskUUID", taskUUID, "regenerate", regenerate);
  std::shared_ptr<TagSuggester> ai;
  {
    // The pointer is copied under the lock and used after it is released. The suggester call
    // therefore does not block SetTagSuggester, and the copy keeps the object alive if it is
    // replaced meanwhile.
    std::lock_guard lk(mu_);
    ai = suggester_;
  }
  if (!ai) return base::Fail("ai service not configured");
  auto task = d_.tasks->GetByUUID(ctx, taskUUID);
  if (!task) {
    // Turns the repository's error into a plain message, without an error log entry, since a
    // missing task is an ordinary outcome.
    if (task.error().is(repository::ErrNotFound)) return base::Fail("task not found");
    log.Error("task_service generate task tags get task failed", "uuid", taskUUID, "error", task.error());
    return base::Fail(task.error());
  }
  // The existing names are only extra input for the suggester. If they cannot be listed, the
  // request goes on with an empty list.
  std::vector<std::string> existing;
  if (auto tags = d_.tags->ListTags(ctx); tags) {
    existing.reserve(tags->size());
    for (auto& t : *tags) existing.push_back(std::move(t.Name));
  } else {
    log.Warn("failed to list existing tags", "error", tags.error());
  }
  auto r = ai->GenerateTaskTags(ctx, task->Title, task->Description, existing, regenerate);
  if (!r) {
    log.Error("task_service generate task tags ai failed", "uuid", taskUUID, "error", r.error());
    return r;
  }
  log.Info("generated task tags", "task", taskUUID, "tags", r->Tags, "model", r->Model);
  return r;
}

}  // namespace vostrel::service
