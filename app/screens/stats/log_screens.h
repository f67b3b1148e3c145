#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/platform/clipboard.h"
#include "app/screens/stats/log_figures.h"
#include "app/screens/stats/stats_frame.h"

class QHBoxLayout;
class QPushButton;

// The developer statistics screens on the frame: AI response time, AI balance, RPC calls with
// their latency, and uploads.
namespace vostrel::app {

class CoreService;
class StatsScaffold;
struct StatsScaffoldSpec;
class TimeSeriesChart;

struct LogScreenDeps {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  StatsFrameState::Clock now;
  Observable<LifecycleState>* lifecycle = nullptr;
  platform::Clipboard* clipboard = nullptr;
  std::function<void(const QString& text, bool error)> notice;
  // The RPC log's clear dialog; a dialog when unset.
  std::function<Future<bool>(const QString& label)> confirmClear;
  // Opens the latency of one operation from the screen; nothing opens when unset.
  std::function<void(QWidget* from, const std::string& module, const std::string& method)> openLatency;
  // Opens an address in the browser (the balance screen's "充值"); safe when unset.
  std::function<void(const QString& url)> openUrl;
  // The top-up console's base address (a build setting).
  QString topUpBase;
};

// What every screen here shares: the frame, the scaffold and a notice sink.
class LogScreenBase : public QWidget {
  Q_OBJECT
 public:
  LogScreenBase(LogScreenDeps deps, const char* objectName, QWidget* parent);
  ~LogScreenBase() override;
  StatsFrameState& frame() { return *frame_; }
  StatsScaffold& scaffold() { return *scaffold_; }

 protected:
  // Clears a tab host's content and gives it a fresh body.
  static QWidget* freshBody(QWidget* host);
  // The scaffold of `spec` over the whole screen; its stats tab a host named `statsTabName`
  // that `renderStats` fills afresh whenever `stats` changes.
  void mountScaffold(StatsScaffoldSpec spec, const char* statsTabName, StatsTabBase& stats,
                     std::function<void(QWidget* host)> renderStats);
  LogScreenDeps deps_;
  std::unique_ptr<StatsFrameState> frame_;
  StatsScaffold* scaffold_ = nullptr;
};

// "AI 响应时间": scenes ranked by count or average duration, and every request.
class AiRtScreen final : public LogScreenBase {
  Q_OBJECT
 public:
  explicit AiRtScreen(LogScreenDeps deps, QWidget* parent = nullptr);
  StatsFetchedTab<std::vector<AISceneStat>>& stats() { return *stats_; }
  PagedListModel<AIRequestLog>* detail() { return detail_.get(); }
  const StatsSort& sort() const { return sort_; }
  void tapSort(StatsSortKey key);

 private:
  void renderStats(QWidget* host);
  QWidget* buildDetailTab();
  StatsSort sort_{StatsSortKey::duration, true};
  std::unique_ptr<StatsFetchedTab<std::vector<AISceneStat>>> stats_;
  std::unique_ptr<PagedListModel<AIRequestLog>> detail_;
};

// "AI 余额": the balance over time, broken where readings lie far apart, and every reading.
class BalanceHistoryScreen final : public LogScreenBase {
  Q_OBJECT
 public:
  explicit BalanceHistoryScreen(LogScreenDeps deps, QWidget* parent = nullptr);
  StatsFetchedTab<logfig::TrendData>& stats() { return *stats_; }
  PagedListModel<BalanceSnapshot>* detail() { return detail_.get(); }
  TimeSeriesChart* chart() const;

 private:
  void renderStats(QWidget* host);
  QWidget* buildDetailTab();
  std::unique_ptr<StatsFetchedTab<logfig::TrendData>> stats_;
  std::unique_ptr<PagedListModel<BalanceSnapshot>> detail_;
};

// "RPC 访问统计": operations ranked, every call, and the clear of old calls.
class RpcLogScreen final : public LogScreenBase {
  Q_OBJECT
 public:
  explicit RpcLogScreen(LogScreenDeps deps, QWidget* parent = nullptr);
  StatsFetchedTab<std::vector<RpcFunctionCount>>& stats() { return *stats_; }
  PagedListModel<RpcLogEntry>* detail() { return detail_.get(); }
  const StatsSort& sort() const { return sort_; }
  void tapSort(StatsSortKey key);

 private:
  void renderStats(QWidget* host);
  void rpcStatRow(QHBoxLayout* cells, QWidget* row, std::size_t index, const RpcFunctionCount& op);
  QWidget* buildDetailTab();
  StatsSort sort_{StatsSortKey::count, true};
  std::unique_ptr<StatsFetchedTab<std::vector<RpcFunctionCount>>> stats_;
  std::unique_ptr<PagedListModel<RpcLogEntry>> detail_;
};

// "模块函数响应时间": one operation's average duration over time.
class RpcLatencyScreen final : public QWidget {
  Q_OBJECT
 public:
  RpcLatencyScreen(LogScreenDeps deps, std::string module, std::string method, QWidget* parent = nullptr);
  ~RpcLatencyScreen() override;
  StatsFrameState& frame() { return *frame_; }
  StatsFetchedTab<RpcLatencySeries>& stats() { return *stats_; }
  bool landscape() const { return landscape_; }
  void setLandscape(bool on);
  TimeSeriesChart* chart() const;

 private:
  void render();
  LogScreenDeps deps_;
  std::string module_;
  std::string method_;
  std::unique_ptr<StatsFrameState> frame_;
  std::unique_ptr<StatsFetchedTab<RpcLatencySeries>> stats_;
  QWidget* body_ = nullptr;
  QPushButton* rotate_ = nullptr;
  std::vector<QPushButton*> ranges_;
  bool landscape_ = false;
};

// "上传COS统计": uploads per hour or day, and every upload.
class UploadStatsScreen final : public LogScreenBase {
  Q_OBJECT
 public:
  explicit UploadStatsScreen(LogScreenDeps deps, QWidget* parent = nullptr);
  StatsFetchedTab<CosUploadStats>& stats() { return *stats_; }
  PagedListModel<CosUploadLog>* detail() { return detail_.get(); }
  TimeSeriesChart* chart() const;

 private:
  void renderStats(QWidget* host);
  QWidget* buildDetailTab();
  std::unique_ptr<StatsFetchedTab<CosUploadStats>> stats_;
  std::unique_ptr<PagedListModel<CosUploadLog>> detail_;
};

// A chart that can be turned a quarter turn clockwise; the mouse is mapped back.
class RotatableChart final : public QWidget {
  Q_OBJECT
 public:
  RotatableChart(TimeSeriesChart* chart, bool landscape, QWidget* parent = nullptr);
  TimeSeriesChart* chart() const { return chart_; }
  bool landscape() const { return landscape_; }
  void setLandscape(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPointF toChart(const QPointF& p) const;
  TimeSeriesChart* chart_;
  bool landscape_;
};

}  // namespace vostrel::app
