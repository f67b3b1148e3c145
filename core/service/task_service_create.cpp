/*
 * Creates tasks, either through CreateTreeTask, which places them in the task tree, or through
 * Create, which writes a task without tree handling. Both trim and validate the title, build the
 * row with newTask, fill the dates and check their order before writing. CreateTreeTask also
 * resolves a predecessor, which supplies the parent and the dates, guards the single root, and
 * after the write refreshes ancestor statistics through syncUp. History entries come after the
 * insert, since they carry the stored task's UUID.
 */
#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "core/base/gofmt.h"
#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/model/time.h"
#include "core/repository/errors.h"
#include "core/service/task_changes.h"
#include "core/service/task_rules.h"
#include "core/service/task_service.h"
#include "core/service/text.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

int64_t offsetMs() {
  return int64_t{domain::AppOffsetMinutes()} * 60000;
}

// floor((t + offset) / day)
int64_t dayOf(int64_t ms) {
  int64_t v = ms + offsetMs();
  int64_t d = v / model::kDayMs;
  // Division truncates toward zero, so v = -1 gives d = 0; the step down makes it day -1, which
  // keeps times before the epoch on the right day.
  if (v % model::kDayMs < 0) --d;
  return d;
}

// Takes the offset off again, which makes this the inverse of dayOf for the start of a day: dayOf
// of the result is day.
model::Time midnightOf(int64_t day) {
  return model::Time::UnixMilli(day * model::kDayMs - offsetMs(), domain::AppZone());
}

std::string ymd(const model::Time& t) {
  auto r = t.Reading();
  return fmt::format("{:04d}-{:02d}-{:02d}", r.year, r.month, r.day);
}

bool hasParent(const std::optional<std::string>& p) {
  return p && !p->empty();
}

// Sets what both creation paths share; dates, creator and tree position come later. Omitted points
// are stored as 0.1, and PointsGiven is what tells that default apart from a caller who really
// passed 0.1.
domain::Task newTask(const base::Ctx& ctx, const CreateOptions& opts, std::string title, std::string description) {
  auto now = domain::NowInAppTZ(ctx);
  domain::Task t;
  t.CreatedAt = now.UnixMilli();
  t.UpdatedAt = t.CreatedAt;
  t.Title = std::move(title);
  t.Description = std::move(description);
  t.Status = domain::Status::Todo;
  t.Priority = opts.Priority;
  t.Points = opts.Points.value_or(0.1);
  t.PointsGiven = opts.Points.has_value();
  t.Star = true;
  t.StarredAt = domain::NullUnixTime::Of(now);
  return t;
}

// A missing date defaults to today, whatever the given one is: a lone start
// after today (or a lone due date before it) then fails the order check.
void defaultDates(const base::Ctx& ctx, const CreateOptions& opts, domain::Task& t) {
  if (opts.StartDate) t.StartDate = *opts.StartDate;
  if (opts.DueDate) t.DueDate = *opts.DueDate;
  if (opts.SkipDateDefaults) return;
  auto today = domain::TodayMidnightInAppTZ(ctx);
  if (!opts.StartDate) t.StartDate = today;
  if (!opts.DueDate) t.DueDate = today;
}

// Equal dates pass, and a zero date counts as unset, so a task with just one date is not rejected.
base::Status checkDateOrder(const domain::Task& t) {
  if (!t.StartDate.IsZero() && !t.DueDate.IsZero() && t.DueDate < t.StartDate) {
    return base::Fail(base::Sprintf("due_date %s is before start_date %s", ymd(t.DueDate), ymd(t.StartDate)));
  }
  return {};
}

}  // namespace

// The successor starts on the day the predecessor is due and keeps its length in days: a
// predecessor from day 10 to day 13 has span 3 and gives day 13 to day 16. A missing start, or one
// after the due date, gives span 0, so both dates fall on the due day. With only a start date,
// that day is reused and the due date is left unset.
SuccessorDates successorDates(const domain::Task& p) {
  SuccessorDates out;
  if (!p.DueDate.IsZero()) {
    int64_t dueDay = dayOf(p.DueDate.UnixMilli());
    int64_t span = 0;
    if (!p.StartDate.IsZero()) span = std::max<int64_t>(0, dueDay - dayOf(p.StartDate.UnixMilli()));
    out.Start = midnightOf(dueDay);
    out.Due = midnightOf(dueDay + span);
    return out;
  }
  if (!p.StartDate.IsZero()) out.Start = midnightOf(dayOf(p.StartDate.UnixMilli()));
  return out;
}

// Rewrites opts and cfg in place, so CreateTreeTask must call it before it fills dates or looks at
// the parent. The new task becomes a sibling: it takes the predecessor's parent, and a parent
// given by the caller has to be that same one. A predecessor without a parent is refused, since
// its sibling would be another root.
base::Result<domain::Task> TaskService::resolvePredecessor(const base::Ctx& ctx, CreateOptions& opts,
                                                           TreeTaskConfig& cfg) {
  auto pred = GetByUUID(ctx, cfg.predecessorUUID);
  if (!pred) {
    tclog::WithContext(ctx).Warn("TaskService.resolvePredecessor not found", "predecessorUUID", cfg.predecessorUUID,
                                 "error", pred.error());
    return base::Fail(base::Sprintf("找不到前置任务 %s", cfg.predecessorUUID));
  }
  if (opts.StartDate || opts.DueDate) return base::Fail("指定前置任务时不能同时指定日期");
  std::string predParent = pred->ParentTaskUUID.value_or("");
  if (hasParent(cfg.parentUUID) && *cfg.parentUUID != predParent) return base::Fail("前置任务与父任务不一致");
  if (predParent.empty()) return base::Fail(base::Sprintf("「%s」没有父任务，无法建立并列的后置任务", pred->Title));
  if (auto st = ensureLeafForDependency(ctx, "不能作为依赖对端", *pred); !st) return base::Fail(st.error());
  cfg.parentUUID = predParent;
  // Without this, a date the predecessor lacks would be filled with today by defaultDates.
  opts.SkipDateDefaults = true;
  auto dates = successorDates(*pred);
  opts.StartDate = dates.Start;
  opts.DueDate = dates.Due;
  return pred;
}

base::Status TaskService::checkSingleRoot(const base::Ctx& ctx) {
  auto root = repo_->GetRootTask(ctx);
  if (root) {
    tclog::WithContext(ctx).Warn("task_service refused to create a second root", "existingRoot", root->UUID, "title",
                                 root->Title);
    return base::Fail(base::Errorf("%w（已存在根任务 %q）", ErrRootAlreadyExists(), root->Title));
  }
  // Not found is the one outcome that lets creation go on; other lookup errors are returned, so a
  // failed query is not taken for an empty tree.
  if (!root.error().is(repository::ErrNotFound)) {
    tclog::WithContext(ctx).Error("task_service check existing root failed", "error", root.error());
    return base::Fail(root.error());
  }
  return {};
}

base::Result<domain::TaskNode> TaskService::CreateTreeTask(const base::Ctx& ctx, CreateOptions opts,
                                                           const std::vector<TreeTaskOption>& options) {
  auto log = tclog::WithContext(ctx);
  auto cfg = applyTreeTaskOptions(options);
  if (cfg.parentUUID && cfg.parentUUID->empty()) cfg.parentUUID.reset();

  std::string title(text::TrimSpace(opts.Title));
  if (title.empty()) return base::Fail("title is required");
  if (!opts.AllowLongTitle) {
    if (auto st = ValidateTaskTitle(ctx, title); !st) return base::Fail(st.error());
  }
  auto task = newTask(ctx, opts, std::move(title), std::string(text::TrimSpace(opts.Description)));

  if (settings_) {
    if (auto s = settings_->GetByKey(ctx, "current_user_uuid"); s && !s->Value.empty()) task.CreatorUUID = s->Value;
  }

  std::optional<domain::Task> predecessor;
  if (!cfg.predecessorUUID.empty()) {
    auto pred = resolvePredecessor(ctx, opts, cfg);
    if (!pred) return base::Fail(pred.error());
    predecessor = std::move(*pred);
    log.Info("create successor task", "title", task.Title, "predecessorUUID", cfg.predecessorUUID, "parentUUID",
             cfg.parentUUID);
  }

  defaultDates(ctx, opts, task);
  if (auto st = checkDateOrder(task); !st) return base::Fail(st.error());

  std::string rootUUID;
  int64_t depth = 0;
  std::unique_lock<std::mutex> rootLock;
  if (hasParent(cfg.parentUUID)) {
    auto info = repo_->GetTreeInfo(ctx, *cfg.parentUUID);
    if (!info) {
      log.Error("task_service create tree task get parent tree info failed", "parentUUID", *cfg.parentUUID, "error",
                info.error());
      return base::Fail(info.error());
    }
    depth = info->Depth + 1;
    rootUUID = info->RootTaskUUID;
    // A successor sits at the depth its predecessor already occupies, so only tasks added without
    // one go through the depth check.
    if (!predecessor) {
      if (auto st = checkDepth(ctx, depth, cfg.forceCreate); !st) return base::Fail(st.error());
    }
    // A first child turns a leaf parent into a branch, and dependencies are kept between leaves,
    // so this must pass before the insert.
    if (auto st = ensurePromotableParent(ctx, *cfg.parentUUID, "创建子任务", cfg.releaseParentDeps); !st) {
      return base::Fail(st.error());
    }
  } else if (!cfg.allowAdditionalRoot) {
    // Held from the check until the insert has returned; otherwise two threads using this service
    // could both find no root and both create one.
    rootLock = std::unique_lock(rootCreateMu_);
    if (auto st = checkSingleRoot(ctx); !st) return base::Fail(st.error());
  }

  bool cloud = IsCloudMode(ctx, settings_.get());
  std::vector<repository::TaskWriteOption> writeOpts;
  if (cfg.deferDisplayID || (hasParent(cfg.parentUUID) && cloud)) writeOpts.push_back(repository::DeferDisplayID());
  // The link goes in with the insert rather than through AddDependency; no cycle check is needed,
  // as nothing can depend on a task that does not exist yet.
  if (predecessor) writeOpts.push_back(repository::LinkPredecessor(predecessor->UUID));

  std::optional<std::string> parent = hasParent(cfg.parentUUID) ? cfg.parentUUID : std::nullopt;
  if (auto st = repo_->CreateTreeTask(ctx, task, rootUUID, parent, depth, writeOpts); !st) {
    log.Error("task_service create tree task failed", "title", task.Title, "depth", depth, "error", st.error());
    return base::Fail(st.error());
  }
  if (rootLock.owns_lock()) rootLock.unlock();
  log.Info("create tree task", "title", task.Title, "depth", depth, "startDate", formatChangeDate(task.StartDate),
           "dueDate", formatChangeDate(task.DueDate));

  syncUp(ctx, parent);
  if (cloud) requestCloudPush(ctx);

  if (auto changes = buildCreationChanges(task); !changes.empty()) {
    logChange(ctx,
              domain::NewEntityChangeLog(ctx, domain::kEntityTask, task.UUID, std::move(changes), cfg.source, "user"));
  }
  if (task.DidOffline == 1 && task.DisplayID) {
    domain::ChangeEntry e;
    e.Field = "_action";
    e.New = base::Sprintf("同步积压中，已分配本地编号 #%d（待云端号）", *task.DisplayID);
    logChange(ctx,
              domain::NewEntityChangeLog(ctx, domain::kEntityTask, task.UUID, {std::move(e)}, cfg.source, "system"));
  }
  if (predecessor) logDependencyChange(ctx, depSideOf(task), depSideOf(*predecessor), true);

  domain::TaskNode node;
  static_cast<domain::Task&>(node) = std::move(task);
  return node;
}

base::Result<domain::Task> TaskService::Create(const base::Ctx& ctx, CreateOptions opts, std::string_view source) {
  std::string title(text::TrimSpace(opts.Title));
  if (title.empty()) return base::Fail("title is required");
  if (!opts.AllowLongTitle) {
    if (auto st = ValidateTaskTitle(ctx, title); !st) return base::Fail(st.error());
  }
  auto task = newTask(ctx, opts, std::move(title), std::string(text::TrimSpace(opts.Description)));
  defaultDates(ctx, opts, task);
  if (auto st = checkDateOrder(task); !st) return base::Fail(st.error());
  auto log = tclog::WithContext(ctx);
  if (auto st = repo_->Create(ctx, task); !st) {
    log.Error("task_service create failed", "title", task.Title, "error", st.error());
    return base::Fail(st.error());
  }
  log.Info("create task", "title", task.Title);
  if (auto changes = buildCreationChanges(task); !changes.empty()) {
    logChange(ctx, domain::NewEntityChangeLog(ctx, domain::kEntityTask, task.UUID, std::move(changes),
                                              std::string(source), "user"));
  }
  publish(ctx, "task_added", task.UUID);
  return task;
}

// Climbs from the new task's parent to the root, refreshing one level per hop from the bottom up.
// For a parent C under B under root A it syncs C, B and A and stops with hops = 3. Errors are
// logged and end the climb without failing the caller, whose task is already stored.
void TaskService::syncUp(const base::Ctx& ctx, const std::optional<std::string>& parentUUID) {
  if (!parentUUID || parentUUID->empty()) return;
  auto log = tclog::WithContext(ctx);
  auto started = std::chrono::steady_clock::now();
  const std::string& start = *parentUUID;
  std::string cur = start;
  int64_t hops = 0;
  std::string_view reason;
  while (true) {
    // Keeps the loop finite should parent links form a cycle; a chain of exactly kMaxTreeLevels
    // reaches the root before this test can trip.
    if (hops == kMaxTreeLevels) {
      reason = "depth_limit";
      log.Warn("task_service sync up hit hop limit", "start", start, "hops", hops, "last", cur);
      break;
    }
    if (auto st = repo_->SyncParentStats(ctx, cur); !st) {
      log.Error("task_service sync up stats failed", "uuid", cur, "hop", hops + 1, "error", st.error());
      return;
    }
    ++hops;
    auto parent = repo_->GetParentUUID(ctx, cur);
    if (!parent) {
      log.Error("task_service sync up get parent failed", "uuid", cur, "hop", hops, "error", parent.error());
      return;
    }
    if (parent->empty()) {
      reason = "root";
      break;
    }
    cur = std::move(*parent);
  }
  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log.Info("DEBUG-sync-up", "start", start, "hops", hops, "stopReason", reason, "elapsedMs", int64_t{elapsed});
}

// Refreshes one level only and, unlike syncUp, returns the failure, in which case no push is
// requested.
base::Status TaskService::SyncFromChildren(const base::Ctx& ctx, std::string_view uuid) {
  if (auto st = repo_->SyncParentStats(ctx, uuid); !st) return st;
  requestCloudPush(ctx);
  return {};
}

}  // namespace vostrel::service
