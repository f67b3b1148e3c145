/*
 * Reads, adds and deletes an entity's change log through a store, a teammate list and a log
 * writer. Reads and deletes flush the writer first, so that the store has been handed the entries
 * still queued; adds go through the writer alone and may reach the store later. Entries read for a
 * task then pass through a backfill that attaches member references to plain assignee names. The
 * backfill changes the returned entries only and writes nothing back.
 */
#include "core/service/changelog_service.h"

#include <map>
#include <utility>

#include "core/service/changelog_refs.h"
#include "core/service/comment_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

AssigneeSide AssigneeRefSide(std::string_view name, std::string_view uuid) {
  // A reference needs both parts. The name "Ann" with an empty uuid gives the text "Ann" without
  // segments; an empty name gives the unassigned text even when a uuid is present.
  if (name.empty() || uuid.empty()) return {name.empty() ? std::string(kUnassignedText) : std::string(name), {}};
  domain::Segment seg;
  seg.Type = "member_ref";
  seg.MemberUUID = std::string(uuid);
  seg.Name = std::string(name);
  return {std::string(name), {std::move(seg)}};
}

ChangeLogService::ChangeLogService(std::shared_ptr<repository::TaskRecordStore> repo,
                                   std::shared_ptr<repository::TeammateRepository> teammates,
                                   std::shared_ptr<ChangeLogWriter> writer)
    : repo_(std::move(repo)), teammates_(std::move(teammates)), writer_(std::move(writer)) {
  // The other methods use writer_ without a null check, so one must exist from here on. It is
  // built from the member repo_ because the parameter has already been moved from.
  if (!writer_) writer_ = std::make_shared<ChangeLogWriter>(repo_, "task_service");
}

base::Result<std::vector<domain::TaskChangeLog>> ChangeLogService::GetChangeLogs(const base::Ctx& ctx,
                                                                                 std::string_view entityType,
                                                                                 std::string_view entityUUID) {
  return GetChangeLogsLimited(ctx, entityType, entityUUID, kDefaultChangeLogLimit);
}

base::Result<std::vector<domain::TaskChangeLog>> ChangeLogService::GetChangeLogsLimited(const base::Ctx& ctx,
                                                                                        std::string_view entityType,
                                                                                        std::string_view entityUUID,
                                                                                        int limit) {
  // Done before the flush, so an unknown type fails without touching the queue or the store. An
  // empty type becomes "task" here, which also makes such a read eligible for the backfill below.
  auto type = NormalizeEntityType(entityType);
  if (!type) return base::Fail(type.error());
  // Returns no status: if the flush fails, the read goes on with what the table holds.
  writer_->Flush(ctx);
  auto entries = repo_->GetChangeLogs(ctx, *type, entityUUID, limit);
  if (!entries) {
    tclog::WithContext(ctx).Error("task_service get change logs failed", "entityType", *type, "uuid", entityUUID,
                                  "limit", limit, "error", entries.error());
    return entries;
  }
  if (*type == "task") backfillAssigneeSegments(ctx, entityUUID, *entries);
  return entries;
}

void ChangeLogService::backfillAssigneeSegments(const base::Ctx& ctx, std::string_view entityUUID,
                                                std::vector<domain::TaskChangeLog>& entries) {
  if (!teammates_) return;
  // A side that already has segments is left alone, and so is an empty or unassigned one, which
  // has no member to refer to. A change from "未指派" to "Ann" therefore needs a lookup for its new
  // side only.
  auto needs = [](const std::string& text, const std::vector<domain::Segment>& segs) {
    return segs.empty() && !text.empty() && text != kUnassignedText;
  };
  // Scans first so that teammates are not listed when no side lacks a reference.
  bool any = false;
  for (const auto& e : entries)
    for (const auto& c : e.Changes)
      if (c.Field == "assignee" && (needs(c.Old, c.OldSegments) || needs(c.New, c.NewSegments))) any = true;
  if (!any) return;

  auto list = teammates_->ListTeammates(ctx);
  if (!list) {
    tclog::WithContext(ctx).Error("task_service backfill list teammates failed", "uuid", entityUUID, "error",
                                  list.error());
    // The references are an addition: without the teammate list the entries go back to the reader
    // as stored.
    return;
  }
  std::map<std::string, std::string, std::less<>> byText;
  for (const auto& tm : *list) {
    // Without a uuid no segment could be built, so such a teammate must not count as a match.
    if (tm.UUID.empty()) continue;
    // Nicknames and account IDs share one map, since the stored text may be either. The first
    // entry for a text stays: when two teammates have the same nickname, the one listed first is
    // used.
    byText.try_emplace(tm.Nickname, tm.UUID);
    if (tm.AccountID && !tm.AccountID->empty()) byText.try_emplace(*tm.AccountID, tm.UUID);
  }
  int64_t hit = 0, miss = 0;
  auto fill = [&](const std::string& text, std::vector<domain::Segment>& segs) {
    if (!needs(text, segs)) return;
    if (auto it = byText.find(text); it != byText.end()) {
      // Only the segments are taken; the stored text stays as it is.
      segs = AssigneeRefSide(text, it->second).Segments;
      ++hit;
    } else {
      ++miss;
    }
  };
  for (auto& e : entries) {
    for (auto& c : e.Changes) {
      if (c.Field != "assignee") continue;
      fill(c.Old, c.OldSegments);
      fill(c.New, c.NewSegments);
    }
  }
  // Counts sides, not entries: one change from "Ann" to "Bob" with only Ann known logs hit 1 and
  // miss 1.
  if (hit + miss > 0) {
    tclog::WithContext(ctx).Info("[ChangeLog] backfill", "task_uuid", entityUUID, "hit", hit, "miss", miss);
  }
}

base::Status ChangeLogService::DeleteChangeLog(const base::Ctx& ctx, std::string_view id) {
  // An entry still queued would otherwise be written after it was reported deleted.
  writer_->Flush(ctx);
  if (auto s = repo_->DeleteChangeLog(ctx, id); !s) {
    tclog::WithContext(ctx).Error("task_service delete change log failed", "id", id, "error", s.error());
    return s;
  }
  return {};
}

base::Status ChangeLogService::AddChangeLog(const base::Ctx& ctx, std::string_view entityType,
                                            std::string_view entityUUID, std::vector<domain::ChangeEntry> changes,
                                            std::string source, std::string op) {
  auto type = NormalizeEntityType(entityType);
  if (!type) return base::Fail(type.error());
  if (op.empty()) op = "user";
  auto entry =
      domain::NewEntityChangeLog(ctx, *type, std::string(entityUUID), std::move(changes), std::move(source), op);
  // Handing the entry over ends the work here. A failed insert shows up in the log and not in the
  // returned status.
  writer_->Log(ctx, std::move(entry));
  return {};
}

}  // namespace vostrel::service
