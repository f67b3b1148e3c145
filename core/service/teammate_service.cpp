/*
 * Carries teammate edits and task assignments to the repositories, then sees to two side effects:
 * a cloud push request and a change-log entry. Edits and assignments read the record before the
 * write and again after it, so the log compares two stored states instead of trusting the input. A
 * successful write still leads to a push request when that second read fails. Failures of
 * secondary steps, such as marking a teammate as last used, are logged and do not stop the main
 * operation. Single and batch assignment share setAssignee, which leaves the push to its caller.
 */
#include "core/service/teammate_service.h"

#include <utility>

#include "core/base/gofmt.h"
#include "core/domain/comment.h"
#include "core/repository/errors.h"
#include "core/service/changelog_refs.h"
#include "core/service/teammate_rules.h"
#include "core/service/text.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {
namespace {

// Builds an entry with a single changed field, tagged "manual" and "user"; the task entries
// written by setAssignee carry "app" in place of "manual".
domain::TaskChangeLog teammateEntry(const base::Ctx& ctx, const std::string& uuid, std::string field,
                                    std::string oldText, std::string newText) {
  return domain::NewEntityChangeLog(
      ctx, "teammate", uuid,
      {domain::ChangeEntry{.Field = std::move(field), .Old = std::move(oldText), .New = std::move(newText)}}, "manual",
      "user");
}

}  // namespace

// The helpers are built from d_, not from deps, which has been moved from by then. This relies on
// d_ being declared before them in the class, because members are initialised in declaration
// order.
TeammateService::TeammateService(Deps deps)
    : d_(std::move(deps)), cloudPush_(d_.settings), changeLog_(d_.tasks, "teammate_service") {}

void TeammateService::SetCloudPush(std::shared_ptr<CloudPushRequestor> requestor) {
  cloudPush_.Set(std::move(requestor));
}

void TeammateService::SetChangeLogSink(std::shared_ptr<ChangeLogSink> sink) {
  changeLog_.SetSink(std::move(sink));
}

void TeammateService::logChange(const base::Ctx& ctx, domain::TaskChangeLog entry) {
  changeLog_.Log(ctx, std::move(entry));
}

// Uses the user's uuid as the teammate's uuid, which is how later calls find the same record
// again. A push is requested only when the teammate had to be created, so repeated calls cause no
// extra pushes.
base::Result<domain::Teammate> TeammateService::EnsureCurrentTeammate(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  if (!d_.users) return base::Fail("ensure current teammate: no user service");
  auto user = d_.users->EnsureCurrentUser(ctx);
  if (!user) {
    log.Error("ensure current teammate: ensure user failed", "error", user.error());
    return base::Fail(user.error());
  }
  auto tm = d_.teammates->GetTeammateByUUID(ctx, user->UUID);
  if (tm) return tm;
  // Only a definite "not found" may lead on to creation; after any other read error the teammate
  // may well exist, so the error is returned instead.
  if (!tm.error().is(repository::ErrNotFound)) {
    log.Error("ensure current teammate: get failed", "uuid", user->UUID, "error", tm.error());
    return tm;
  }
  auto created = d_.teammates->CreateTeammate(ctx, user->Name, "", "", user->UUID);
  if (!created) {
    log.Error("ensure current teammate: create failed", "error", created.error());
    return created;
  }
  cloudPush_.Request(ctx);
  return created;
}

base::Result<std::vector<domain::Teammate>> TeammateService::ListTeammates(const base::Ctx& ctx) {
  // Runs before the listing so that a newly made teammate of the current user can appear in it. If
  // it fails, the list is still returned.
  if (auto me = EnsureCurrentTeammate(ctx); !me) {
    tclog::WithContext(ctx).Warn("list teammates ensure current failed (non-fatal)", "error", me.error());
  }
  auto r = d_.teammates->ListTeammates(ctx);
  if (!r) tclog::WithContext(ctx).Error("teammate_service list failed", "error", r.error());
  return r;
}

base::Result<std::vector<domain::TeammateMatch>> TeammateService::SearchTeammates(const base::Ctx& ctx,
                                                                                  std::string_view query) {
  auto r = d_.teammates->SearchTeammates(ctx, query);
  if (!r) tclog::WithContext(ctx).Error("teammate_service search failed", "query", query, "error", r.error());
  return r;
}

base::Result<std::map<std::string, domain::TeammateMatch>> TeammateService::GetWorkloadStats(const base::Ctx& ctx) {
  auto r = d_.teammates->GetWorkloadStats(ctx);
  if (!r) tclog::WithContext(ctx).Error("teammate_service workload stats failed", "error", r.error());
  return r;
}

// Trims the nickname and account id before checking them, so a nickname of blanks only is refused
// as empty.
base::Result<domain::Teammate> TeammateService::CreateTeammate(const base::Ctx& ctx, std::string_view nickname,
                                                               std::string_view email, std::string_view accountID) {
  const std::string nick(text::TrimSpace(nickname));
  const std::string account(text::TrimSpace(accountID));
  if (auto s = ValidateNewTeammate(nick, email, account); !s) return base::Fail(s.error());

  // The repository's result does not tell a new teammate from one that already held the account
  // id, so this lookup beforehand does. It affects the change log only. When the lookup itself
  // fails, existed stays false and the creation is logged.
  bool existed = false;
  if (!account.empty()) {
    auto pre = d_.teammates->GetTeammateByAccountID(ctx, account);
    if (pre) {
      existed = true;
    } else if (!pre.error().is(repository::ErrNotFound)) {
      tclog::WithContext(ctx).Warn("teammate_service create pre-check failed (changelog may be inaccurate)",
                                   "account_id", account, "error", pre.error());
    }
  }
  auto tm = d_.teammates->CreateTeammate(ctx, nick, std::string(email), account, "");
  if (!tm) {
    tclog::WithContext(ctx).Error("teammate_service create failed", "account_id", account, "error", tm.error());
    return tm;
  }
  // Requested for an already held account id too; only the change-log entry below depends on
  // existed.
  cloudPush_.Request(ctx);
  if (!existed) logChange(ctx, teammateEntry(ctx, tm->UUID, "nickname", "", tm->Nickname));
  return tm;
}

base::Result<std::optional<domain::Teammate>> TeammateService::findEmailOwner(const base::Ctx& ctx,
                                                                              std::string_view email) {
  auto all = d_.teammates->ListTeammates(ctx);
  if (!all) return base::Fail(all.error());
  const std::string wanted = text::ToLower(email);
  for (auto& tm : *all) {
    if (tm.Email.empty()) continue;
    if (text::ToLower(text::TrimSpace(tm.Email)) == wanted) return std::optional(std::move(tm));
  }
  return std::optional<domain::Teammate>();
}

// Validates first, then checks that the e-mail is free, and only then writes, so a refused edit
// changes nothing.
base::Result<domain::Teammate> TeammateService::UpdateTeammate(const base::Ctx& ctx, std::string_view uuid,
                                                               std::string_view nickname, std::string_view email,
                                                               std::string_view phone) {
  auto log = tclog::WithContext(ctx);
  const std::string nick(text::TrimSpace(nickname));
  const std::string mail(text::TrimSpace(email));
  const std::string tel(text::TrimSpace(phone));
  if (auto s = ValidateTeammateEdit(nick, mail, tel); !s) return base::Fail(s.error());

  if (!mail.empty()) {
    auto owner = findEmailOwner(ctx, mail);
    if (!owner) {
      log.Error("teammate_service update find email owner failed", "email", mail, "error", owner.error());
      return base::Fail(owner.error());
    }
    // Finding the edited teammate itself is no conflict; otherwise saving with an unchanged e-mail
    // would be refused.
    if (*owner && (*owner)->UUID != uuid) {
      return base::Fail(base::Sprintf("email %s is already used by %s", mail, (*owner)->DisplayID(ctx)));
    }
  }
  // Must be read before the write, as the old nickname for the change log comes from here.
  auto before = d_.teammates->GetTeammateByUUID(ctx, uuid);
  if (!before) {
    log.Error("teammate_service update read before failed", "uuid", uuid, "error", before.error());
    return before;
  }
  if (auto s = d_.teammates->UpdateTeammate(ctx, uuid, nick, mail, tel); !s) {
    log.Error("teammate_service update failed", "uuid", uuid, "error", s.error());
    return base::Fail(s.error());
  }
  // Comes before the second read because the edit is already stored: if that read fails, the
  // caller gets an error but the push has been requested.
  cloudPush_.Request(ctx);
  auto after = d_.teammates->GetTeammateByUUID(ctx, uuid);
  if (!after) {
    log.Error("teammate_service update re-read failed", "uuid", uuid, "error", after.error());
    return after;
  }
  // Only a changed nickname is logged; an edit of just the e-mail or phone leaves no change-log
  // entry.
  if (before->Nickname != after->Nickname) {
    logChange(ctx, teammateEntry(ctx, after->UUID, "nickname", before->Nickname, after->Nickname));
  }
  return after;
}

// Stores the remark as given, without trimming or a length check. Follows the order of
// UpdateTeammate: read, write, push request, second read, log.
base::Result<domain::Teammate> TeammateService::UpdateTeammateRemark(const base::Ctx& ctx, std::string_view uuid,
                                                                     std::string_view remark) {
  auto log = tclog::WithContext(ctx);
  auto before = d_.teammates->GetTeammateByUUID(ctx, uuid);
  if (!before) {
    log.Error("teammate_service update remark read before failed", "uuid", uuid, "error", before.error());
    return before;
  }
  if (auto s = d_.teammates->UpdateTeammateRemark(ctx, uuid, remark); !s) {
    log.Error("teammate_service update remark failed", "uuid", uuid, "error", s.error());
    return base::Fail(s.error());
  }
  cloudPush_.Request(ctx);
  auto after = d_.teammates->GetTeammateByUUID(ctx, uuid);
  if (!after) {
    log.Error("teammate_service update remark re-read failed", "uuid", uuid, "error", after.error());
    return after;
  }
  if (before->Remark != after->Remark) {
    logChange(ctx, teammateEntry(ctx, after->UUID, "remark", before->Remark, after->Remark));
  }
  return after;
}

// Returns true when the assignee was written and false when the task already had it. The caller
// uses this to decide on the push, which lets a batch request one push for many tasks.
base::Result<bool> TeammateService::setAssignee(const base::Ctx& ctx, std::string_view taskUUID,
                                                const std::optional<std::string>& assigneeUUID) {
  auto log = tclog::WithContext(ctx);
  auto before = d_.tasks->GetByUUID(ctx, taskUUID);
  if (!before) {
    log.Error("teammate_service set assignee get task failed", "uuid", taskUUID, "error", before.error());
    return base::Fail(before.error());
  }
  // None and "" both become empty text, so removing the assignee of an unassigned task counts as
  // unchanged and writes nothing.
  const std::string wanted = assigneeUUID.value_or("");
  if (wanted == before->AssigneeUUID) return false;
  if (auto s = d_.tasks->SetTaskAssignee(ctx, taskUUID, assigneeUUID); !s) {
    log.Error("teammate_service set assignee failed", "taskUUID", taskUUID, "error", s.error());
    return base::Fail(s.error());
  }
  auto after = d_.tasks->GetByUUID(ctx, taskUUID);
  if (!after) {
    log.Warn("teammate_service set assignee re-read failed (changelog skipped)", "uuid", taskUUID, "error",
             after.error());
    // The write has succeeded, so the result stays true and the caller still requests the push;
    // only the log entry is lost.
    return true;
  }
  auto oldSide = AssigneeRefSide(before->AssigneeName, before->AssigneeUUID);
  auto newSide = AssigneeRefSide(after->AssigneeName, after->AssigneeUUID);
  // Must stay ahead of logChange, which moves the texts and segments out of both sides.
  log.Info("[OP-LOG]", "task_uuid", taskUUID, "displayId", after->DisplayID, "action", "assign", "old_assignee",
           oldSide.Text, "new_assignee", newSide.Text, "segs",
           newSide.Segments.empty() ? std::string("none") : newSide.Segments.front().Type);
  logChange(ctx, domain::NewEntityChangeLog(ctx, "task", std::string(taskUUID),
                                            {domain::ChangeEntry{.Field = "assignee",
                                                                 .Old = std::move(oldSide.Text),
                                                                 .New = std::move(newSide.Text),
                                                                 .OldSegments = std::move(oldSide.Segments),
                                                                 .NewSegments = std::move(newSide.Segments)}},
                                            "app", "user"));
  return true;
}

base::Status TeammateService::SetTaskAssignee(const base::Ctx& ctx, std::string_view taskUUID,
                                              const std::optional<std::string>& assigneeUUID) {
  // Done before the assignment, so the teammate is marked as used even if the task turns out to be
  // unchanged or the assignment fails.
  if (assigneeUUID && !assigneeUUID->empty()) {
    if (auto s = d_.teammates->UpdateLastUsed(ctx, *assigneeUUID); !s) {
      tclog::WithContext(ctx).Warn("set assignee update last used failed (non-fatal)", "uuid", *assigneeUUID, "error",
                                   s.error());
    }
  }
  auto changed = setAssignee(ctx, taskUUID, assigneeUUID);
  if (!changed) return base::Fail(changed.error());
  if (*changed) cloudPush_.Request(ctx);
  return {};
}

// Handles each task on its own: a failure is recorded and the loop goes on, with no rollback of
// earlier tasks. With three tasks, one reassigned, one unchanged and one failing, Updated is 2,
// Failures has one item and one push is requested.
BatchOutcome TeammateService::BatchSetAssignee(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                                               const std::optional<std::string>& assigneeUUID) {
  auto log = tclog::WithContext(ctx);
  if (assigneeUUID && !assigneeUUID->empty()) {
    if (auto s = d_.teammates->UpdateLastUsed(ctx, *assigneeUUID); !s) {
      log.Warn("batch set assignee update last used failed (non-fatal)", "uuid", *assigneeUUID, "error", s.error());
    }
  }
  BatchOutcome out;
  bool anyChanged = false;
  for (const auto& uuid : taskUUIDs) {
    auto changed = setAssignee(ctx, uuid, assigneeUUID);
    if (!changed) {
      log.Error("teammate_service batch set assignee item failed", "uuid", uuid, "error", changed.error());
      out.Failures.push_back({uuid, changed.error().message()});
      continue;
    }
    ++out.Updated;
    // Kept apart from Updated, which also counts unchanged tasks and so cannot tell whether there
    // is anything to push.
    anyChanged = anyChanged || *changed;
  }
  if (anyChanged) cloudPush_.Request(ctx);
  return out;
}

}  // namespace vostrel::service
