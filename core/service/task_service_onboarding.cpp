/*
 * Seeds a guided set of starter tasks under the inbox, at most when the inbox is empty, the app is
 * not in cloud mode and no marker has been stored. The steps come from a fixed table, and each is
 * created under one parent task, dated in turn and made dependent on the step before it. The
 * settings marker is written after the last step, so an error on the way returns without it.
 */
#include <array>
#include <chrono>
#include <utility>

#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/service/onboarding.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// The views point at string literals, which live as long as the program, so the table owns no
// text.
struct OnboardingStep {
  std::string_view title;
  std::string_view description;
};

constexpr std::array<OnboardingStep, 6> kOnboardingSteps{{
    {"建一个自己的任务",
     "回到「任务」页，点右上角的「＋」，在展开的输入框里写一件今天要做的事，按回车。新任务默认落在 Inbox。"},
    {"给任务设好日期",
     "在列表里点刚建的任务（会直接打开编辑页），点「日期」行设置开始和截止日期。截止当天内完成都算按时。"},
    {"完成一个任务",
     "在任务列表里从卡片左侧按住向右拖，拖到左边胶囊显示「已完成」时松手；也可以点开任务，在编辑页把状态改成「已完成"
     "」。"},
    {"用标签归类任务",
     "打开任务，点「标记」行（空着时显示「点击添加标记」），输入一个标签名并确认。回到任务页点右上角的漏斗图标，勾选「"
     "🏷 "
     "标签」，就只看带标签的任务。"},
    {"让任务按顺序排队",
     "在任务列表点任务编号（如 #123）进入详情页，点右上角「⋯」→「新建后置任务」；或在详情页的「依赖关系」里点「添加前置"
     "」，选一条必须先完成的任务。前置还没完成、开始日又早于它的截止日时，编辑页的日期行会亮黄色感叹号，点这个感叹号展"
     "开冲"
     "突面板，再点「修复」可以一键对齐。"},
    {"在面板看今天要做什么", "切到底部「面板」，这里汇总今天要做的任务，可以直接在面板上完成任务。"},
}};

constexpr std::string_view kOnboardingSource = "onboarding";

// An empty parent means there is no task to point to, and to_json then leaves parent_uuid out.
OnboardingResult Outcome(bool created, std::string_view reason, std::string parent = {}) {
  return {created, std::string(reason), std::move(parent)};
}

}  // namespace

void to_json(model::OJson& j, const OnboardingResult& v) {
  j = model::OJson::object();
  j["created"] = v.Created;
  j["reason"] = v.Reason;
  if (!v.ParentUUID.empty()) j["parent_uuid"] = v.ParentUUID;
}

// Best effort: without settings nothing is stored, and a failed write is only logged. The title
// check in EnsureOnboardingTasks covers a lost marker.
void TaskService::setOnboardingMarker(const base::Ctx& ctx, std::string_view value) {
  if (!settings_) return;
  if (auto s = settings_->SetValue(ctx, kOnboardingStateKey, value); !s)
    tclog::WithContext(ctx).Warn("onboarding: 写标记失败", "value", value, "error", s.error());
}

base::Result<OnboardingResult> TaskService::EnsureOnboardingTasks(const base::Ctx& ctx) {
  if (settings_) {
    auto s = settings_->GetByKey(ctx, kOnboardingStateKey);
    // A missing key is normal on a first run; any other read error is returned, so nothing is
    // seeded on an unknown state.
    if (!s && !s.error().is(repository::ErrNotFound)) return base::Fail(s.error());
    if (s && !s->Value.empty()) return Outcome(false, "already_done");
  }
  // No marker is written here, so a later call outside cloud mode can still seed.
  if (IsCloudMode(ctx, settings_.get())) return Outcome(false, "cloud_mode");

  auto inbox = resolveInbox(ctx);
  if (!inbox) return base::Fail(inbox.error());
  auto children = repo_->GetChildren(ctx, inbox->UUID);
  if (!children) return base::Fail(children.error());
  for (const auto& c : *children) {
    if (c.Title == kOnboardingParentTitle) {
      setOnboardingMarker(ctx, kOnboardingDone);
      return Outcome(false, "already_done", c.UUID);
    }
  }
  if (!children->empty()) {
    setOnboardingMarker(ctx, kOnboardingSkippedExisting);
    return Outcome(false, "has_tasks");
  }

  // Read once, so all steps share the same base day even if midnight passes during the loop.
  const model::Time midnight = domain::TodayMidnightInAppTZ(ctx);
  CreateOptions parentOpts;
  parentOpts.Title = std::string(kOnboardingParentTitle);
  auto parent =
      CreateTreeTask(ctx, std::move(parentOpts), {WithParent(inbox->UUID), WithSource(std::string(kOnboardingSource))});
  if (!parent) return base::Fail(parent.error());

  using std::chrono::hours;
  using std::chrono::seconds;
  std::string previous;
  for (size_t i = 0; i < kOnboardingSteps.size(); ++i) {
    // Each step gets two days, one second short of the next step's start. Step 0 runs from today
    // 00:00 to tomorrow 23:59:59, step 1 starts on day 2, and step 5 covers days 10 and 11.
    const auto day = static_cast<int64_t>(2 * i);
    CreateOptions o;
    o.Title = std::string(kOnboardingSteps[i].title);
    o.Description = std::string(kOnboardingSteps[i].description);
    o.StartDate = midnight.Add(hours(24 * day));
    o.DueDate = midnight.Add(hours(24 * (day + 2)) - seconds(1));
    auto step =
        CreateTreeTask(ctx, std::move(o), {WithParent(parent->UUID), WithSource(std::string(kOnboardingSource))});
    if (!step) return base::Fail(step.error());
    if (!previous.empty()) {
      if (auto s = AddDependency(ctx, step->UUID, previous); !s) return base::Fail(s.error());
    }
    previous = step->UUID;
  }
  setOnboardingMarker(ctx, kOnboardingDone);
  tclog::WithContext(ctx).Info("onboarding: seeded", "parentUUID", parent->UUID, "steps", kOnboardingSteps.size());
  return Outcome(true, "seeded", parent->UUID);
}

}  // namespace vostrel::service
