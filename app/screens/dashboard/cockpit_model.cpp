/*
 * Turns the loading state of the dashboard's data providers into one finished CockpitView, and
 * taps back into tab requests, reviews and task writes. Watched provider nodes signal when a load
 * starts or a value changes; rebuild() then drives the status island, composes a fresh view from
 * what the providers hold, swaps it in and emits changed(). The view is not edited in between: a
 * write or a closed review invalidates providers, and the result comes back through the same
 * signals. Callbacks that wait on a future hold the model by QPointer, since it may be gone when
 * they run.
 */
#include "app/screens/dashboard/cockpit_model.h"
#include "app/support/user_facing_message.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/nav/nav_tracking.h"
#include "app/state/settings_store.h"
#include "app/support/json_dates.h"
#include "app/support/selection.h"
#include "app/support/timers.h"

namespace vostrel::app {

namespace cockpit {

// Needs the extern declaration in the header: a const at namespace scope has internal linkage
// without it, and the screen could not link to it.
const QStringList kWorkloadTip{
    QStringLiteral("计算方式："),
    QStringLiteral("• 取所有叶子任务（无子任务，不含已放弃）"),
    QStringLiteral("• 每个任务 points 平均分摊到任务起止日期跨度上"),
    QStringLiteral("• taskStart = max(start_date, planned_start, 上周一)"),
    QStringLiteral("• taskEnd = max(due_date, planned_end)"),
    QStringLiteral("• 当日负载 = 所有覆盖该天任务的分摊值之和"),
    QStringLiteral("• 绿 = <5, 黄 = 5-10, 红 = >10"),
};

namespace {

// The part of a card that does not depend on loaded data. Texts are UTF-8 literals so that the
// table can be constexpr; rebuild() converts them to QString.
struct CardSpec {
  Card card;
  const char* label;
  QRgb background;
  QRgb accent;
  const char* pickId;
  bool longPress;
};
// Keep the rows in the order of the Card enum: rebuild() fills view_.cards by row, while
// openOverdueSwipe() picks its card by enum value. The longPress flags must agree with the cases
// in longPressCard().
constexpr CardSpec kCards[kCardCount] = {
    {Card::startingToday, "🚀 今日开始", 0xFFF3E5F5, 0xFF7B1FA2, "ctl-7xV94bsy19YXgGt9", false},
    {Card::todayDue, "今日截止", 0xFFE8F0FE, 0xFF1A73E8, "ctl-WoBKj7OHjB0MXnCZ", false},
    {Card::spanToday, "今日待办", 0xFFE8F5E9, 0xFF2E7D32, "ctl-fw0tk9LMSNSRHkbT", false},
    {Card::overdue, "已逾期", 0xFFFCE8E6, 0xFFC5221F, "ctl-nOb_CUV3gyxJ2b_P", true},
    {Card::review, "🔁 回顾任务", 0xFFE0F2F1, 0xFF00695C, "ctl-DArhhbepV6wyWKHx", true},
    {Card::reviewTag, "🏷 回顾标签", 0xFFFFF8E1, 0xFFF57F17, "ctl-IZm8wMuY6KUW5sWJ", true},
};

// Wording and colour of one week chart. colourWord names the colour in the tip's last line, so it
// has to change together with colour.
struct ChartSpec {
  WeekChart chart;
  const char* emoji;
  const char* title;
  QRgb colour;
  const char* colourWord;
  std::vector<const char*> body;
};

// Looks the chart up by its enum value, so the table must follow the order of WeekChart. It is a
// static inside the function because the vectors rule out constexpr; it is built on the first call
// and the reference stays valid.
const ChartSpec& chartSpec(WeekChart chart) {
  static const ChartSpec kSpecs[] = {
      {WeekChart::aiCalls, "🤖", "AI 调用次数", 0xFFF57C00, "橙色",
       {"• 统计近两周（上周一至本周日）每天的 AI API 调用次数", "• 仅统计真实 API 调用，不含离线本地响应",
        "• 按消息创建时间归属到对应日期"}},
      {WeekChart::completion, "📊", "完成数趋势", 0xFF1A73E8, "蓝色",
       {"• 统计近两周（上周一至本周日）每天完成的任务数", "• 完成 = 状态变为\"已完成\"，记录 completed_at 时间",
        "• 按 completed_at 归属到对应的日期"}},
      {WeekChart::creation, "➕", "新增任务趋势", 0xFF2E7D32, "绿色",
       {"• 统计近两周（上周一至本周日）每天创建的任务数", "• 按 created_at 归属到对应日期"}},
  };
  return kSpecs[static_cast<int>(chart)];
}

// The date filter a tapped column asks the task list for. Null means the chart counts something
// other than tasks, so its days lead nowhere; weekChart() and tapDay() both rely on that.
const char* dateKindOf(WeekChart chart) {
  switch (chart) {
    case WeekChart::completion: return "completed_on";
    case WeekChart::creation: return "created_on";
    case WeekChart::aiCalls: break;
  }
  return nullptr;
}

// Lays the counts out as two rows of seven days, keyed by days since last week's Monday: offset 9
// is row 1, column 2, this week's Wednesday. Keys outside 0 to 13 are not looked up, and a missing
// key counts as 0.
WeekChartView weekChart(WeekChart chart, const std::map<int, std::int64_t>& data, QDate today) {
  const ChartSpec& spec = chartSpec(chart);
  WeekChartView v{chart, QString::fromUtf8(spec.emoji), QString::fromUtf8(spec.title), spec.colour, {}, {}};
  v.tip << QStringLiteral("计算方式：");
  for (const char* line : spec.body) v.tip << QString::fromUtf8(line);
  v.tip << QStringLiteral("• %1 = 已过/今天，灰色 = 未来").arg(QString::fromUtf8(spec.colourWord));
  for (int row = 0; row < 2; ++row) {
    // Each week is scaled to its own maximum, so bars compare within a row and not across rows.
    // With a row maximum of 8, a count of 2 gives 2 / 8 × 40 = 10.
    std::int64_t max = 0;
    for (int col = 0; col < 7; ++col) {
      auto it = data.find(row * 7 + col);
      if (it != data.end()) max = std::max(max, it->second);
    }
    for (int col = 0; col < 7; ++col) {
      const int offset = row * 7 + col;
      DayView& d = v.rows[row][col];
      d.day = chartDay(today, offset);
      auto it = data.find(offset);
      d.count = it == data.end() ? 0 : it->second;
      d.height = weeklyBarHeight(d.count, max);
      d.today = d.day == today;
      d.future = d.day > today;
      // Today itself stays tappable; tapDay() repeats the same limits for its callers.
      d.tappable = dateKindOf(chart) != nullptr && !d.future;
    }
  }
  return v;
}

// The outer value says whether the load has finished, the inner optional whether there is a count
// at all. During a reload the earlier count stays on show, while an error gives "—" even if an
// earlier count is still held.
QString countText(const AsyncValue<std::optional<std::int64_t>>& count, const char* whileLoading) {
  if (count.loading && !count.hasValue()) return QString::fromUtf8(whileLoading);
  if (count.hasError() || !count.value || !*count.value) return QStringLiteral("—");
  return QString::number(**count.value);
}

}  // namespace
}  // namespace cockpit

using namespace cockpit;

// container, core, settings and timers are dereferenced in the initialisers, so they must not be
// null. Members are initialised in the order the class declares them: deps_ has to stay ahead of
// providers_ and island_.
CockpitModel::CockpitModel(CockpitDeps deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      providers_(cockpitProviders(*deps_.container, *deps_.core, *deps_.settings)),
      island_(std::make_unique<StatusIslandController>(*deps_.timers)) {
  if (!deps_.now) deps_.now = [] { return appNow(); };
  ProviderNode* watched[] = {&providers_.stats,        &providers_.settings,    &providers_.reviewParent,
                             &providers_.reviewTagQuery, &providers_.reviewCount, &providers_.reviewTagCount};
  // loadStarted is needed besides changed, because the island has to start moving when a load
  // begins and not when it ends. The connections come before the watch() calls so that a signal
  // raised while watching begins is not missed.
  for (ProviderNode* p : watched) {
    connect(p, &StateNode::changed, this, &CockpitModel::rebuild);
    connect(p, &ProviderNode::loadStarted, this, &CockpitModel::rebuild);
  }
  watches_.push_back(providers_.stats.watch());
  watches_.push_back(providers_.settings.watch());
  watches_.push_back(providers_.reviewParent.watch());
  watches_.push_back(providers_.reviewTagQuery.watch());
  watches_.push_back(providers_.reviewCount.watch());
  watches_.push_back(providers_.reviewTagCount.watch());
  // Either counter may be left null. Its value is not read; a change only marks the figures as
  // stale.
  for (Observable<std::int64_t>* tick : {deps_.dataRevision, deps_.onboardingSeeded}) {
    if (tick) connect(tick, &StateNode::changed, this, [this] { providers_.stats.invalidate(); });
  }
  // Fills view() before the constructor returns. The changed() emitted here has no listener yet,
  // so whoever connects must draw once on its own.
  rebuild();
}

CockpitModel::~CockpitModel() {
  island_->dispose();
}

// Reads the clock on each call, through deps_.now, so that an injected clock decides the date for
// the view and for taps alike.
QDate CockpitModel::today() const {
  return deps_.now().date();
}

// Acts only when the loading flag flips. rebuild() also runs for the switches and review settings,
// and without wasLoading_ each of those runs during a load would start the island's timer again.
void CockpitModel::syncIsland() {
  const AsyncValue<nlohmann::json>& stats = providers_.stats.peek();
  if (stats.loading && !wasLoading_) {
    island_->startForwardTimer();
  } else if (!stats.loading && wasLoading_) {
    if (stats.hasError()) {
      island_->fail();
    } else {
      island_->complete();
    }
  }
  wasLoading_ = stats.loading;
}

// Composes the whole view from scratch, whichever node signalled. peek() is used throughout, so
// the providers are read as they stand, including half-loaded combinations.
void CockpitModel::rebuild() {
  syncIsland();
  const AsyncValue<std::map<std::string, bool>>& switches = providers_.settings.peek();
  const AsyncValue<nlohmann::json>& raw = providers_.stats.peek();
  const QDate day = today();
  CockpitView v;
  v.date = headerDate(day);
  // Figures on their way for the first time draw the skeleton too: empty sections would read as real.
  const bool skeleton = (!switches.hasValue() && !switches.hasError()) || (!raw.hasValue() && !raw.hasError());
  // A reload that failed may still hold the earlier figures, and those are used. With no value the
  // defaults stand in, and figure() below shows "—" in place of their zeros.
  const CockpitStats stats =
      skeleton || !raw.hasValue() ? CockpitStats{} : CockpitStats::fromJson(*raw.value);

  // Two layers again: hasValue() tells that the setting was read, an empty inner optional that the
  // user has not set it. The guides need both, so they do not flash up while the setting is
  // loading.
  const AsyncValue<std::optional<std::string>>& parent = providers_.reviewParent.peek();
  const AsyncValue<std::optional<std::string>>& query = providers_.reviewTagQuery.peek();
  // Until the figures have come once, a count is unknown, not 0: "0" would read as a real figure.
  const bool known = !skeleton && raw.hasValue();
  auto figure = [known](std::int64_t n) { return known ? QString::number(n) : QStringLiteral("—"); };
  for (int i = 0; i < kCardCount; ++i) {
    const CardSpec& s = kCards[i];
    CardView& c = v.cards[i];
    c = CardView{s.card, QString::fromUtf8(s.label), {}, s.background, s.accent, s.pickId, s.longPress, {}};
    switch (s.card) {
      case Card::startingToday: c.value = figure(stats.startingTodayCount); break;
      case Card::todayDue: c.value = figure(stats.todayTodo); break;
      case Card::spanToday: c.value = figure(stats.spanTodayCount); break;
      case Card::overdue: c.value = figure(stats.overdueCount); break;
      case Card::review: {
        // "—" while loading too: the count waits on the parent.
        const auto& count = providers_.reviewCount.peek();
        c.value = count.hasValue() && count.value->has_value() && !count.hasError()
                      ? QString::number(**count.value)
                      : QStringLiteral("—");
        if (parent.hasValue() && !*parent.value) c.guide = QStringLiteral("点此设置回顾范围");
        break;
      }
      case Card::reviewTag:
        c.value = countText(providers_.reviewTagCount.peek(), "…");
        if (query.hasValue() && !*query.value) c.guide = QStringLiteral("点此设置标签条件");
        break;
    }
  }
  // The order matters: skeleton is tested first, so an error in the figures is shown only once the
  // switches have settled. An error with earlier figures at hand still counts as content.
  if (skeleton) {
    v.mode = CockpitView::Mode::skeleton;
  } else if (raw.hasError() && !raw.hasValue()) {
    v.mode = CockpitView::Mode::failed;
    v.failedText = QStringLiteral("加载失败: ") + QString::fromStdString(userText(*raw.error));
  } else {
    v.mode = CockpitView::Mode::content;
    // Switches that failed to load leave every section on.
    auto on = [&](const char* key) {
      if (!switches.hasValue()) return true;
      auto it = switches.value->find(key);
      return it == switches.value->end() || it->second;
    };
    if (on("show_today_tasks")) {
      TodaySection t;
      for (const nlohmann::json& j : stats.todayTasks) {
        // Tested before the next entry is parsed, so the eleventh entry sets the flag: 10 good
        // tasks give 10 rows without it, 11 give 10 rows with it. An entry that fails to parse
        // takes no place, and a later one can fill the gap.
        if (t.rows.size() == 10) {
          t.more = true;
          break;
        }
        try {
          t.rows.push_back(Task::fromJson(j));
        } catch (const std::exception& e) {
          freshLogger().warn(std::string("[Cockpit] 今日任务解析失败: ") + e.what());
        }
      }
      // Set even without rows, since an empty list draws its own text and an absent one means
      // switched off.
      v.today = std::move(t);
    }
    if (on("show_tag_dist") && !stats.tagDistribution.empty()) {
      v.ring = ringEntries(stats.tagDistribution);
      v.ringTotal = ringTotal(stats.tagDistribution);
    }
    if (on("show_ai_calls")) {
      v.aiCalls = weekChart(WeekChart::aiCalls, stats.weeklyAiCalls, day);
      v.badge = usageBadge(stats.aiPkPercentile);
    }
    if (on("show_trend")) {
      v.completion = weekChart(WeekChart::completion, stats.weeklyCompletion, day);
      v.creation = weekChart(WeekChart::creation, stats.weeklyCreations, day);
    }
    if (on("show_workload")) v.workload = stats.futureWorkload;
    // rebuild() runs far more often than the figures change; comparing the whole reply keeps the
    // log to one entry per new value. Figures that arrive behind the skeleton are logged once
    // content is drawn.
    if (raw.hasValue() && logged_ != *raw.value) {
      logged_ = *raw.value;
      logContent(stats);
    }
  }
  // Replaced before the signal, because listeners read view() from their slot. References taken
  // into the old view do not survive this line.
  view_ = std::move(v);
  emit changed();
}

void CockpitModel::logContent(const CockpitStats& stats) {
  // Becomes "0:3,8:5" for 3 calls on day 0 and 5 on day 8; the map keeps the days ascending.
  std::string series;
  for (const auto& [day, count] : stats.weeklyAiCalls) {
    series += fmt::format("{}{}:{}", series.empty() ? "" : ",", day, count);
  }
  const BoundLogger log = freshLogger();
  log.info("[Cockpit] weekly_ai_calls={" + series + "}");
  log.info(fmt::format("[Cockpit] rendered overdue={} todayDue={} todayTasks={} spanToday={} startingToday={}",
                       stats.overdueCount, stats.todayTodo, stats.todayTasks.size(), stats.spanTodayCount,
                       stats.startingTodayCount));
}

void CockpitModel::snack(const QString& text, bool error) {
  if (deps_.hooks.snack) deps_.hooks.snack(text, error);
}

// Without a hook the request goes through the container's tab navigation.
void CockpitModel::openTasks(TabFilterRequest request) {
  if (deps_.hooks.openTasks) {
    deps_.hooks.openTasks(request);
  } else {
    goToTasksTab(*deps_.container, nullptr, std::move(request));
  }
}

void CockpitModel::refresh() {
  invalidateCockpitData(*deps_.container, *deps_.core, *deps_.settings);
}

void CockpitModel::tapCard(Card card) {
  TabFilterRequest r;
  r.leafOnly = true;
  // Local midnight; the day filters carry a date-time though only the day is meant.
  const QDateTime midnight(today(), QTime(0, 0));
  switch (card) {
    case Card::startingToday: r.dateFilter = DateFilter{"start_date_on", midnight}; break;
    case Card::todayDue: r.filter = "today"; break;
    case Card::spanToday: r.dateFilter = DateFilter{"span_contains", midnight}; break;
    case Card::overdue: r.filter = "overdue"; break;
    // The two review cards return here and drop r, because their requests depend on settings that
    // may still be loading.
    case Card::review: drillReviewParent(); return;
    case Card::reviewTag: drillReviewTag(); return;
  }
  openTasks(std::move(r));
}

void CockpitModel::longPressCard(Card card) {
  switch (card) {
    case Card::overdue: openOverdueSwipe(); break;
    case Card::review: openReviewSwipe(false); break;
    case Card::reviewTag: openReviewSwipe(true); break;
    default: break;
  }
}

// Waits on the setting's future, so a tap made before it has loaded is still answered. A failed
// load and an unset parent are treated alike: both lead to the setting. Unlike the figure cards,
// the request does not limit itself to leaf tasks.
void CockpitModel::drillReviewParent() {
  QPointer<CockpitModel> self(this);
  providers_.reviewParent.future().then([self](const Result<std::optional<std::string>>& parent) {
    if (!self) return;
    if (!parent || !*parent) {
      if (self->deps_.hooks.openSettings) self->deps_.hooks.openSettings(SettingsFocusTarget::reviewParent);
      return;
    }
    TabFilterRequest r;
    r.parentUUID = **parent;
    r.leafOnly = false;
    self->openTasks(std::move(r));
  });
}

// Same course as drillReviewParent(), with the stored tag query handed on as search text.
void CockpitModel::drillReviewTag() {
  QPointer<CockpitModel> self(this);
  providers_.reviewTagQuery.future().then([self](const Result<std::optional<std::string>>& query) {
    if (!self) return;
    if (!query || !*query) {
      if (self->deps_.hooks.openSettings) self->deps_.hooks.openSettings(SettingsFocusTarget::reviewTagQuery);
      return;
    }
    TabFilterRequest r;
    r.searchQuery = **query;
    r.leafOnly = false;
    self->openTasks(std::move(r));
  });
}

CardSwipeConfig CockpitModel::overdueConfig() const {
  CardSwipeConfig c;
  c.title = QStringLiteral("逾期挑选");
  c.emptyText = QStringLiteral("没有逾期任务");
  c.showOverdueDays = true;
  return c;
}

namespace {
std::vector<Task> starredFirstShuffled(const std::vector<Task>& tasks) {
  return starFirstRandomOrder(tasks, [](const Task& t) { return t.star(); });
}
}  // namespace

// The config points at a queue inside providers_, so it must not be used after the model is
// destroyed. The fetcher captures the settings pointer rather than this.
CardSwipeConfig CockpitModel::reviewConfig() const {
  CardSwipeConfig c;
  c.title = QStringLiteral("回顾任务");
  c.emptyText = QStringLiteral("没有待回顾的任务");
  c.queue = &providers_.reviewQueue;
  SettingsStore* settings = deps_.settings;
  c.fetcher = [settings](CoreService& core, const TraceContext& ctx) { return fetchReviewQueue(core, *settings, ctx); };
  c.ordering = starredFirstShuffled;
  return c;
}

// Starts from the parent review and keeps its empty text and ordering. Queue and fetcher belong
// together and are replaced together; changing one alone would mix the two reviews.
CardSwipeConfig CockpitModel::reviewTagConfig() const {
  CardSwipeConfig c = reviewConfig();
  c.title = QStringLiteral("回顾标签");
  c.queue = &providers_.reviewTagQueue;
  SettingsStore* settings = deps_.settings;
  c.fetcher = [settings](CoreService& core, const TraceContext& ctx) {
    return fetchReviewTagQueue(core, *settings, ctx);
  };
  return c;
}

void CockpitModel::openOverdueSwipe() {
  bool known = false;
  // Reads the count back from the card's text. "12" parses to 12 and "—" fails, which is how an
  // unknown count is told from 0; adding a unit or digit grouping to that text would make the long
  // press do nothing.
  const qlonglong overdue = view_.cards[static_cast<int>(Card::overdue)].value.toLongLong(&known);
  if (!known) return;  // still "—": nothing to say yet
  if (overdue <= 0) {
    snack(QStringLiteral("当前没有逾期任务"));
    return;
  }
  if (!deps_.hooks.openReview) return;
  QPointer<CockpitModel> self(this);
  deps_.hooks.openReview(overdueConfig()).then([self](const Result<Unit>&) {
    if (self) self->providers_.stats.invalidate();
  });
}

// Three waits in a row: the setting, the count, then the closing of the review. The model may
// vanish during any of them, so each callback tests self anew.
void CockpitModel::openReviewSwipe(bool tags) {
  QPointer<CockpitModel> self(this);
  AsyncProvider<std::optional<std::string>>& key = tags ? providers_.reviewTagQuery : providers_.reviewParent;
  key.future().then([self, tags](const Result<std::optional<std::string>>& value) {
    if (!self) return;
    if (!value || !*value) {
      self->snack(tags ? QStringLiteral("先在设置里设置标签筛选条件") : QStringLiteral("先在设置里选择要回顾的父节点"));
      return;
    }
    // Chosen again through self inside the callback instead of capturing a reference into the
    // model.
    AsyncProvider<std::optional<std::int64_t>>& count = tags ? self->providers_.reviewTagCount
                                                             : self->providers_.reviewCount;
    count.future().then([self, tags](const Result<std::optional<std::int64_t>>& n) {
      if (!self) return;
      // A failed count opens the review anyway.
      if (n && *n && **n == 0) {
        self->snack(QStringLiteral("当前没有待回顾的任务"));
        return;
      }
      if (!self->deps_.hooks.openReview) return;
      const CardSwipeConfig config = tags ? self->reviewTagConfig() : self->reviewConfig();
      self->deps_.hooks.openReview(config).then([self, tags](const Result<Unit>&) {
        if (!self) return;
        // The review may have changed tasks, so the figures and this review's own count are
        // fetched again.
        self->providers_.stats.invalidate();
        (tags ? self->providers_.reviewTagCount : self->providers_.reviewCount).invalidate();
      });
    });
  });
}

// The row is not changed at once. The new state shows when the invalidated figures return; after a
// failed write the view stays as it was and only the message appears.
void CockpitModel::toggleDone(const Task& task) {
  const bool done = task.status() == TaskStatus::done;
  const TaskStatus next = done ? TaskStatus::todo : TaskStatus::done;
  NavTracking::tap(done ? NavControls::cockpitUncompleteTask : NavControls::cockpitCompleteTask);
  QPointer<CockpitModel> self(this);
  TaskFacade(*deps_.core).updateTaskStatus(TraceContext::create(), task.uuid(), next).then([self](const Result<Task>& r) {
    if (!self) return;
    if (!r) {
      self->snack(QStringLiteral("更新失败: ") + QString::fromStdString(userText(r.error())), true);
      return;
    }
    self->providers_.stats.invalidate();
  });
}

void CockpitModel::openTask(const Task& task) {
  if (!deps_.hooks.openTaskDetail) return;
  QPointer<CockpitModel> self(this);
  deps_.hooks.openTaskDetail(task).then([self](const Result<bool>& returned) {
    if (self && returned && *returned) self->providers_.stats.invalidate();
  });
}

// Checks its arguments itself and does not rely on DayView::tappable. With today a Wednesday,
// offset 9 passes, 10 is refused as future, and 14 lies outside the two weeks.
void CockpitModel::tapDay(WeekChart chart, int offset) {
  const char* kind = dateKindOf(chart);
  const QDate day = chartDay(today(), offset);
  if (!kind || day > today() || offset < 0 || offset > 13) return;
  TabFilterRequest r;
  r.dateFilter = DateFilter{kind, QDateTime(day, QTime(0, 0))};
  r.leafOnly = true;
  openTasks(std::move(r));
}

// Three weeks, offsets 0 to 20. Future days are allowed here, unlike in tapDay(), because workload
// looks ahead.
void CockpitModel::tapWorkloadDay(int offset) {
  if (offset < 0 || offset > 20) return;
  TabFilterRequest r;
  r.dateFilter = DateFilter{"span_contains", QDateTime(chartDay(today(), offset), QTime(0, 0))};
  r.leafOnly = true;
  openTasks(std::move(r));
}

}  // namespace vostrel::app
