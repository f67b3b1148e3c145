#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/task.h"
#include "app/models/task_results.h"
#include "app/screens/dashboard/card_swipe_config.h"
#include "app/screens/dashboard/cockpit_figures.h"
#include "app/state/cockpit_providers.h"
#include "app/state/page_context.h"
#include "app/state/state.h"
#include "app/status/status_island_controller.h"

namespace vostrel::app {

class CoreService;
class SettingsStore;
class Timers;


// What the dashboard asks of the screens around it; tests record these.
struct CockpitHooks {
  std::function<void(const TabFilterRequest&)> openTasks;
  // Ends when the review is closed.
  std::function<Future<Unit>(const CardSwipeConfig&)> openReview;
  std::function<void(SettingsFocusTarget)> openSettings;
  // True when the detail page came back with a result.
  std::function<Future<bool>(const Task&)> openTaskDetail;
  // The title's held shortcut: the new inbox task on "/edit-task"; not awaited.
  std::function<void(const Task&)> openEditTask;
  std::function<void(const QString& text, bool error)> snack;
};

struct CockpitDeps {
  ProviderContainer* container = nullptr;
  CoreService* core = nullptr;
  SettingsStore* settings = nullptr;
  Timers* timers = nullptr;
  std::function<QDateTime()> now;
  // Raised when sync moved task data, and when the onboarding tasks were seeded.
  Observable<std::int64_t>* dataRevision = nullptr;
  Observable<std::int64_t>* onboardingSeeded = nullptr;
  CockpitHooks hooks;
};

namespace cockpit {

enum class Card { startingToday, todayDue, spanToday, overdue, review, reviewTag };
inline constexpr int kCardCount = 6;

struct CardView {
  Card card;
  QString label;
  QString value;
  QRgb background;
  QRgb accent;
  // The pick control's id, also the card's object name.
  const char* pickId;
  bool longPress = false;
  // The set-up hint laid over the card, empty without one.
  QString guide;
};

struct DayView {
  QDate day;
  std::int64_t count = 0;
  double height = 4;
  bool future = false;
  bool today = false;
  bool tappable = false;
};

enum class WeekChart { aiCalls, completion, creation };

struct WeekChartView {
  WeekChart chart;
  QString emoji;
  QString title;
  QRgb colour;
  QStringList tip;
  std::array<std::array<DayView, 7>, 2> rows;
};

struct TodaySection {
  std::vector<Task> rows;  // at most 10
  bool more = false;       // "仅显示最近 10 条"
};

struct CockpitView {
  enum class Mode { skeleton, failed, content };
  Mode mode = Mode::skeleton;
  QString failedText;
  QString date;
  std::array<CardView, kCardCount> cards;
  // Sections, none when switched off or (the ring) empty.
  std::optional<TodaySection> today;  // empty rows: "今日无截止任务"
  std::optional<std::vector<RingEntry>> ring;
  std::int64_t ringTotal = 0;
  std::optional<WeekChartView> aiCalls;
  std::optional<UsageBadge> badge;
  std::optional<WeekChartView> completion;
  std::optional<WeekChartView> creation;
  std::optional<std::map<int, double>> workload;
};

extern const QStringList kWorkloadTip;

}  // namespace cockpit

// The dashboard's state: it watches the figures, the switches and the review settings, drives
// its island from the figures' loading, and turns taps into tab requests, reviews and writes.
class CockpitModel final : public QObject {
  Q_OBJECT
 public:
  explicit CockpitModel(CockpitDeps deps, QObject* parent = nullptr);
  ~CockpitModel() override;

  const cockpit::CockpitView& view() const { return view_; }
  StatusIslandController& island() { return *island_; }
  CockpitProviders& providers() { return providers_; }
  QDate today() const;

  void tapCard(cockpit::Card card);
  void longPressCard(cockpit::Card card);
  // The tick box of a today row: done becomes to-do, anything else done.
  void toggleDone(const Task& task);
  void openTask(const Task& task);
  // A day column of a week chart; days after today and the AI chart do nothing.
  void tapDay(cockpit::WeekChart chart, int offset);
  void tapWorkloadDay(int offset);
  // Pull to refresh.
  void refresh();

  // The three review configurations the cards open.
  CardSwipeConfig overdueConfig() const;
  CardSwipeConfig reviewConfig() const;
  CardSwipeConfig reviewTagConfig() const;

 signals:
  void changed();

 private:
  void rebuild();
  void syncIsland();
  void snack(const QString& text, bool error = false);
  void openTasks(TabFilterRequest request);
  void drillReviewParent();
  void drillReviewTag();
  void openOverdueSwipe();
  void openReviewSwipe(bool tags);
  void logContent(const cockpit::CockpitStats& stats);

  CockpitDeps deps_;
  CockpitProviders providers_;
  std::unique_ptr<StatusIslandController> island_;
  std::vector<WatchHandle> watches_;
  bool wasLoading_ = false;
  // The figures' value last logged; the log lines go out once per new value.
  std::optional<nlohmann::json> logged_;
  cockpit::CockpitView view_;
};

}  // namespace vostrel::app
