#pragma once

#include <QWidget>

#include <memory>

#include "app/platform/clipboard.h"
#include "app/screens/stats/nav_log_figures.h"
#include "app/screens/stats/stats_frame.h"

namespace vostrel::app {

class CoreService;
class StatsScaffold;

struct NavLogScreenDeps {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  StatsFrameState::Clock now;
  Observable<LifecycleState>* lifecycle = nullptr;
  platform::Clipboard* clipboard = nullptr;
  std::function<void(const QString& text, bool error)> notice;
};

// "操作记录": page visits per day and the most frequent pages and actions, and every event.
class NavLogScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit NavLogScreen(NavLogScreenDeps deps, QWidget* parent = nullptr);
  ~NavLogScreen() override;

  StatsFrameState& frame() { return *frame_; }
  StatsFetchedTab<NavLogStats>& stats() { return *stats_; }
  // Null until the detail tab was first shown.
  PagedListModel<NavLogEntry>* detail() { return detail_.get(); }
  StatsScaffold& scaffold() { return *scaffold_; }

 private:
  QWidget* buildStatsTab();
  QWidget* buildDetailTab();
  void renderStats(QWidget* host);

  NavLogScreenDeps deps_;
  std::unique_ptr<StatsFrameState> frame_;
  std::unique_ptr<StatsFetchedTab<NavLogStats>> stats_;
  std::unique_ptr<PagedListModel<NavLogEntry>> detail_;
  StatsScaffold* scaffold_ = nullptr;
};

// The visit chart: one line over every day of the window, its area tinted; a single day gets
// its dot in a 24-hour range.
class NavVisitChart final : public QWidget {
  Q_OBJECT
 public:
  NavVisitChart(std::vector<navlog::Point> points, QWidget* parent = nullptr);
  bool empty() const;
  const std::vector<navlog::Point>& points() const { return points_; }
  QSize sizeHint() const override { return {400, 160}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<navlog::Point> points_;
};

}  // namespace vostrel::app
