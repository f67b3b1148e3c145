/*
 * Holds the state behind developer mode, the shake report and running tag suggestions. Taps or a
 * direct switch change developer mode, and the choice is written to the preferences. A shake opens
 * the report prompt; confirming it closes the prompt, starts a cool-down and hands a Markdown
 * report to the injected create function. Tag suggestions are tracked as a set of uuids.
 */
#include "app/state/dev_mode.h"

#include <QPointer>

#include "app/channel/plugins.h"
#include "app/core_bridge/task_facade.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"

namespace vostrel::app {

DevModeNotifier::DevModeNotifier(engine::PreferencesPlugin* prefs, std::function<QDateTime()> now,
                                 std::function<void()> endPickMode)
    : Notifier<DevModeState>(DevModeState{0, prefs ? prefs->getBool(kKey).value_or(false) : false}),
      prefs_(prefs),
      now_(std::move(now)),
      endPickMode_(std::move(endPickMode)) {}

Result<Unit> DevModeNotifier::persist(bool on) {
  if (!prefs_ || !prefs_->setBool(kKey, on)) return fail(CoreError::io("cannot store dev_mode_enabled"));
  return ok();
}

// The last tap starts at the epoch, so the first real tap falls outside the window and sets the
// count to 1. Taps in time raise it to 2, 3 and 4, and the fifth turns the mode on. A late tap
// starts again at 1, and once the mode is on taps change nothing.
Result<Unit> DevModeNotifier::handleTap() {
  if (state().enabled) return ok();
  const QDateTime now = now_();
  // Whole seconds, the fraction cut off: 2.9 s still counts.
  if (lastTapAt_.msecsTo(now) / 1000 < 3) {
    lastTapAt_ = now;
    const int count = state().tapCount + 1;
    if (count < 5) {
      setState({count, false});
      return ok();
    }
    // The state changes before the write, so a failed write is returned to the caller while the
    // mode stays on for this run.
    setState({count, true});
    return persist(true);
  }
  setState({1, false});
  lastTapAt_ = now;
  return ok();
}

// Switching off ends pick mode before listeners see the new state. The count returns to 0, so five
// taps are needed again.
Result<Unit> DevModeNotifier::setEnabled(bool on) {
  if (!on && endPickMode_) endPickMode_();
  setState({0, on});
  return persist(on);
}

std::string bugPageTitle(const std::string& route) {
  static const std::pair<const char*, const char*> kTitles[] = {
      {"/", "首页"},          {"/tasks", "任务"},        {"/task-detail", "任务详情"},
      {"/chat", "AI助手"},    {"/edit-task", "编辑任务"}, {"/profile", "我"}};
  for (const auto& [r, t] : kTitles) {
    if (route == r) return t;
  }
  // A route not in the table is named by its own text without slashes: "/a/b" becomes "ab".
  std::string out;
  for (char c : route) {
    if (c != '/') out += c;
  }
  return out;
}

std::string bugTimeText(const QDateTime& local) {
  return formatFullDateTime(local);
}

// Shakes are ignored while the prompt is open or a confirmed report is cooling down; dismissing
// starts no cool-down.
void ShakeFeedbackNotifier::trigger() {
  if (!coolingDown_ && !state()) setState(true);
}

void ShakeFeedbackNotifier::dismiss() {
  setState(false);
}

std::string ShakeFeedbackNotifier::description(const std::string& route, const QDateTime& now) {
  // The version is asked for once and kept, "unknown" included, for later reports.
  if (!appInfoText_) {
    std::optional<std::string> v = deps_.appVersion ? deps_.appVersion() : std::nullopt;
    appInfoText_ = v.value_or("unknown");
  }
  const std::string lines[] = {"# 问题描述",
                               "",
                               "1. 遇到xx问题",
                               "2. 需要做xx改进",
                               "",
                               "# 系统信息",
                               "",
                               "| 属性 | 值 |",
                               "|---|---|",
                               "| 页面路由 | " + route + " |",
                               "| 页面标题 | " + bugPageTitle(route) + " |",
                               "| 触发时间 | " + bugTimeText(now) + " |",
                               "| App 版本 | " + *appInfoText_ + " |",
                               "| Git Hash | " + deps_.gitRevision + " |",
                               "| 平台 | " + deps_.platform + " |"};
  std::string out;
  for (std::size_t i = 0; i < std::size(lines); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

Future<Task> ShakeFeedbackNotifier::confirm(const std::string& route) {
  setState(false);
  // The cool-down begins before the task is created and does not depend on its outcome.
  coolingDown_ = true;
  if (deps_.timers) {
    QPointer<ShakeFeedbackNotifier> self(this);
    coolDowns_.push_back(deps_.timers->start(kCoolDownMs, [self] {
      if (self) self->coolingDown_ = false;
    }));
  }
  const QDateTime now = deps_.now ? deps_.now() : appNow();
  // The task is dated to midnight of the day; the exact time stands only in the description.
  const QDateTime today(now.date(), QTime(0, 0));
  return deps_.create("bug:" + bugPageTitle(route), description(route, now), today);
}

std::function<Future<Task>(const std::string&, const std::string&, const QDateTime&)> ShakeFeedbackNotifier::coreCreate(
    CoreService& core) {
  // The core is captured by reference and must outlive the returned function.
  return [&core](const std::string& title, const std::string& description, const QDateTime& day) {
    NewTask t;
    t.title = title;
    t.description = description;
    t.startDate = day;
    t.dueDate = day;
    return TaskFacade(core).createTask(TraceContext::create(), t);
  };
}

const std::set<std::string>& AiTagGenerationNotifier::start(const std::string& uuid) {
  std::set<std::string> next = state();
  next.insert(uuid);
  setState(std::move(next));
  return state();
}

// The set does not count starts: after two starts of one uuid, a single done removes it.
const std::set<std::string>& AiTagGenerationNotifier::done(const std::string& uuid) {
  std::set<std::string> next = state();
  next.erase(uuid);
  setState(std::move(next));
  return state();
}

}  // namespace vostrel::app
