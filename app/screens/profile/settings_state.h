#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/core_bridge/trace_context.h"
#include "app/models/task.h"
#include "app/models/task_results.h"
#include "app/state/state.h"
#include "app/support/future.h"
#include "app/support/selection.h"

namespace vostrel::app {

class CardCarouselConfig;
class FfiActivity;
class SettingsStore;
class SyncPollConfig;

inline constexpr const char* kMaxTaskDepthKey = "max_task_depth";
inline constexpr const char* kRecentTagCountKey = "recent_tag_count";
inline constexpr const char* kArchiveIncludeKey = "archive_include_in_list";
inline constexpr const char* kSettingsSaveFailed = "设置未保存，请重试";

// The five dashboard panels: the short name the screen logs and the key it writes.
struct CockpitPanel {
  const char* shortName;
  const char* label;
};
inline constexpr std::array<CockpitPanel, 5> kCockpitPanels{{
    {"show_today_tasks", "今日截止"},
    {"show_tag_dist", "标签分布"},
    {"show_trend", "完成趋势"},
    {"show_ai_calls", "AI 调用次数"},
    {"show_workload", "负载分析"},
}};

// "少", "适中", "多" for 8, 16, 32; any other count as its number.
QString recentTagCountLabel(int count);
// "1 分钟" for 60, else "<n> 秒".
QString carouselIntervalLabel(int seconds);
// The carousel slider's position (0, 1, 2) of an interval, snapped as the stored one is.
int carouselSliderPosition(int seconds);
// The poll slider's release: rounded, to the multiple of 5 at or below x + 2, within 5…60.
int snapPollSeconds(double x);
// An integer setting, or `fallback` when unset or unreadable.
int parseIntSetting(const std::optional<std::string>& text, int fallback);
// On while unset or exactly "true".
bool panelSwitchOn(const std::optional<std::string>& text);

// What the review parent picker came back with.
struct ParentPick {
  bool cleared = false;
  std::optional<Task> task;
};
// What the tag query sheet came back with.
struct QueryPick {
  bool cleared = false;
  std::optional<std::string> query;
};

// The settings screen's state: seven loads on start, one write per row, the two sliders' save
// chains. Results that come back after `close()` change nothing visible.
class SettingsState final : public QObject {
  Q_OBJECT
 public:
  struct Deps {
    SettingsStore* settings = nullptr;
    CardCarouselConfig* carousel = nullptr;
    SyncPollConfig* poll = nullptr;
    Observable<bool>* syncEnabled = nullptr;
    FfiActivity* activity = nullptr;  // the shared indicator; none runs writes bare
    std::function<Future<std::optional<Task>>(const TraceContext&, const std::string& uuid)> getTask;
    std::function<Future<std::optional<MaxLevelInfo>>(const TraceContext&)> getMaxLevelInfo;
    // The pickers; each answers what it was closed with.
    std::function<Future<ParentPick>(const std::optional<Task>& current, bool canClear)> pickParent;
    std::function<Future<QueryPick>(const std::optional<std::string>& current, bool canClear)> pickQuery;
    // The dashboard's and the tag suggestions' providers to read again.
    std::function<void()> invalidateReviewParent;
    std::function<void()> invalidateReviewTagQuery;
    std::function<void()> invalidateRecentTags;
    std::function<void(const QString& text, bool error)> snack;
    // The level dialog's leaf: the task detail page.
    std::function<void(const Task&)> openTask;
    // "清除缓存": drops the interface's copies of settings and lists.
    std::function<void()> clearCaches;
  };

  SettingsState(Deps deps, std::optional<SettingsFocusTarget> focus, QObject* parent = nullptr);
  ~SettingsState() override;

  // Starts the seven loads.
  void start();
  // The screen's first frame is up: the focus target may open once both review loads end.
  void firstFrameShown();
  // The screen is gone: later answers change nothing.
  void close();
  bool shown() const { return shown_; }

  int maxLevel() const { return maxLevel_; }
  bool maxLevelLoaded() const { return maxLevelLoaded_; }
  bool panelOn(int index) const { return panels_[index]; }
  bool panelsLoaded() const { return panelsLoaded_; }
  const std::optional<std::string>& reviewParentUuid() const { return parentUuid_; }
  const std::optional<Task>& reviewParentTask() const { return parentTask_; }
  bool reviewParentLoaded() const { return parentLoaded_; }
  const std::optional<std::string>& reviewTagQuery() const { return tagQuery_; }
  bool reviewTagQueryLoaded() const { return tagQueryLoaded_; }
  int recentTagCount() const { return recentTagCount_; }
  bool recentTagCountLoaded() const { return recentTagCountLoaded_; }
  bool pollLoaded() const { return pollLoaded_; }
  bool carouselLoaded() const { return carouselLoaded_; }
  bool syncOn() const;

  // Row 2 and row 3's trailing texts.
  QString reviewParentText() const;
  QString reviewTagQueryText() const;
  // The poll row's period: the dragged or pending value, else the stored one.
  int pollShown() const;
  bool pollEnabled() const { return syncOn() && pollLoaded_; }
  const std::optional<int>& pollPending() const { return pollPending_; }
  int carouselShown() const;
  const std::optional<int>& carouselPending() const { return carouselPending_; }

  // Row actions.
  void setMaxLevel(int level);
  Future<std::optional<MaxLevelInfo>> loadMaxLevelInfo();
  // Loads the leaf and opens it; every failure is ignored.
  void openLeaf(const std::string& uuid);
  void clearCaches();
  void setRecentTagCount(int count);
  void setCockpitSetting(const std::string& shortName, bool on);
  Future<Unit> pickReviewParent();
  Future<Unit> pickReviewTagQuery();
  void dragSyncInterval(double x);
  void setSyncInterval(double x);
  void dragCarouselInterval(int position);
  void setCarouselInterval(int position);

  // Opened pickers (the focus target's and the rows'), for tests and the gallery.
  int pickersOpened() const { return pickersOpened_; }

 signals:
  void changed();
  void focusOpened(SettingsFocusTarget target);

 private:
  template <class T>
  Future<T> statusOp(const char* successText, std::function<Future<T>()> action);
  void failed(const std::string& line, const TraceContext& ctx);
  void loadMaxLevel();
  void loadCockpitSettings();
  void loadReviewParent();
  void loadReviewTagQuery();
  void loadRecentTagCount();
  void loadSyncInterval();
  void loadCarouselInterval();
  void maybeOpenFocus();
  Future<Unit> clearReviewParent();
  Future<Unit> clearReviewTagQuery();
  void persistSyncInterval(int seconds);
  void persistCarouselInterval(int seconds);

  Deps deps_;
  std::optional<SettingsFocusTarget> focus_;
  bool shown_ = true;
  bool framed_ = false;
  bool focusDone_ = false;

  int maxLevel_ = 4;
  bool maxLevelLoaded_ = false;
  std::array<bool, 5> panels_{true, true, true, true, true};
  bool panelsLoaded_ = false;
  std::optional<std::string> parentUuid_;
  std::optional<Task> parentTask_;
  bool parentLoaded_ = false;
  std::optional<std::string> tagQuery_;
  bool tagQueryLoaded_ = false;
  int recentTagCount_ = 16;
  bool recentTagCountLoaded_ = false;

  bool pollLoaded_ = false;
  std::optional<int> pollPending_;
  std::optional<int> pollLatest_;
  SerialQueue pollChain_;
  bool carouselLoaded_ = false;
  std::optional<int> carouselPending_;
  std::optional<int> carouselLatest_;
  SerialQueue carouselChain_;
  int pickersOpened_ = 0;
};

}  // namespace vostrel::app
